// The record beside an encode's chunks: the export they are made from and
// the options they were made with, so that --resume finishes only an encode
// of the same export with the same options. "key value" lines; pure text.
#pragma once

#include <string>
#include <vector>

#include "client/encode/chunk_plan.h"

struct EncodeRecord {
    std::string exportText;   // the channel, its picture, frames and audio
    std::string optionsText;  // the container, the chunks' encoder options, the colour
    std::vector<FrameRange> chunks;

    std::string text() const;
};

// Reads a record's text; false when it is not one.
bool parseEncodeRecord(const std::string& text, EncodeRecord& record);

// Why chunks made under `found` cannot finish an encode planned as `wanted`
// ("" when they can): "another export (...)" or "other options (...)".
std::string recordMismatch(const EncodeRecord& found, const EncodeRecord& wanted);
