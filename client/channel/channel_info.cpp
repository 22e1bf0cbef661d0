#include "client/channel/channel_info.h"

#include <algorithm>

#include "common/wire_arithmetic.h"

int32_t ChannelInfo::frameAudioStart(int32_t frame) const {
    if (frame >= frameCount) return audioSampleCount;
    // Counted in 64 bits and held at the announced count: a long export's
    // count stops at the largest the field holds, and so does its audio.
    const int64_t start = samplesInFramesWide(std::max(frame, 0), audioRate, rate, scale);
    return static_cast<int32_t>(std::min<int64_t>(start, audioSampleCount));
}

std::string ChannelInfo::text() const {
    const std::pair<const char*, int32_t> fields[] = {
        {"blockSize", blockSize}, {"width", width},           {"height", height},
        {"rate", rate},           {"scale", scale},           {"frameCount", frameCount},
        {"pixelType", pixelType}, {"audioRate", audioRate},   {"audioSampleCount", audioSampleCount},
        {"stereo", stereo},       {"sixteenBit", sixteenBit}, {"errorFlag", errorFlag},
    };
    std::string lines;
    for (const auto& field : fields) lines += std::string(field.first) + " " + std::to_string(field.second) + "\n";
    return lines;
}

int64_t segmentFirstSample(const ChannelInfo& info, int32_t segmentFirstFrame, int32_t exportFirstFrame) {
    return samplesInFramesWide(int64_t{segmentFirstFrame} - exportFirstFrame, info.audioRate, info.rate, info.scale);
}

std::string audioText(const ChannelInfo& info) {
    return std::to_string(info.audioSampleCount) + " samples, " + std::to_string(info.audioRate) + " Hz, " +
           std::to_string(info.bitsPerSample()) + "-bit, " + std::to_string(info.channels()) + " channel(s)";
}
