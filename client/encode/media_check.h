// The check of a finished file before it gets its name: what ffprobe
// reports of its streams (-count_packets -show_entries stream=... in
// key=value lines) against the export: as many pictures as the export has
// frames, the sound as long as the export within one frame (and the audio
// codec's own start padding), both starting together. Pure.
#pragma once

#include <cstdint>
#include <string>

struct MediaFacts {
    bool hasVideo = false;
    int64_t videoFrames = -1;  // packets read: one a frame
    double videoStart = 0;
    std::string colourSpace, colourTransfer, colourPrimaries, colourRange;
    bool hasAudio = false;
    double audioStart = 0;
    double audioSeconds = -1;  // the stream's duration (Matroska: its DURATION tag); -1: not known
};

// ffprobe's "key=value" lines (default writer, no wrappers), the first
// video and the first audio stream.
MediaFacts parseProbeText(const std::string& text);

struct MediaExpect {
    int32_t frames = 0;
    int32_t rate = 1;
    int32_t scale = 1;
    bool audio = false;
    int32_t audioRate = 0;
    int64_t audioSamples = 0;
};

// "" when the file holds the export, else what is wrong
// ("it holds 99 frames of 100").
std::string mediaMismatch(const MediaFacts& facts, const MediaExpect& expect);
