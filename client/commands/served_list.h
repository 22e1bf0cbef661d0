// The lines of the list command: one per export being served, with what
// its channel says of it and how far its status window shows it read.
// Pure text, for the native tests.
#pragma once

#include <cstdint>
#include <string>

#include "client/channel/channel_info.h"

struct ServedEntry {
    std::string name;
    bool hasInfo = false;
    ChannelInfo info;
    std::string problem;  // why there is no info: the channel's answer, or none in time
    // The status window's "Video frame" and "Audio frame" counts; false
    // where no status window of the channel was found.
    bool hasCounts = false;
    int32_t videoRead = 0;
    int32_t audioRead = 0;
};

// "clip.avi0: 720x576 at 25/1, 250 frames, audio 480000 samples, 48000 Hz,
// 16-bit, 2 channel(s); its status window shows video frame 105, audio
// frame 105" (the last frame and audio frame read, host frame numbers).
std::string servedLine(const ServedEntry& entry);
