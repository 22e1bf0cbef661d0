#include "client/channel/audio_window.h"

#include <cstdlib>

#include "common/audio_window_size.h"

bool statusNumber(const std::string& text, int32_t& value) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    char* end = nullptr;
    const long n = std::strtol(text.c_str() + first, &end, 10);
    if (end == text.c_str() + first || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
    value = static_cast<int32_t>(n);
    return true;
}

bool isSilence(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

int64_t hostFrameOf(int32_t n, int32_t shownEndFrame, int32_t frameCount) {
    return int64_t{shownEndFrame} - frameCount + 1 + n;
}

bool behindWindow(int64_t frame, int32_t lastRead) { return frame < int64_t{lastRead} - (audioWindowFrames - 1); }

std::string behindWindowText(int32_t n, int64_t hostFrame, int32_t lastRead, int32_t framesBefore) {
    return "frame " + std::to_string(n) + "'s audio came back as the silence the plug-in gives for audio it has " +
           "passed, not as the export's sound: with random access off it keeps the audio of the last " +
           std::to_string(audioWindowFrames) + " frames it read, and it has read up to frame " +
           std::to_string(lastRead) + " (this is frame " + std::to_string(hostFrame) +
           "), by an earlier pull or another client; stopped there; the output holds the " +
           std::to_string(framesBefore) +
           " frames before it. To read the export again, stop serving and export again, or turn on \"Random acces\" "
           "in the plug-in's settings for clients that re-read; --allow-filler passes such audio on.";
}
