#include "client/encode/chunk_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

std::vector<FrameRange> planChunks(int32_t frameCount, int32_t rate, int32_t scale, int32_t workers,
                                   double chunkSeconds) {
    std::vector<FrameRange> chunks;
    if (frameCount <= 0) return chunks;
    const double fps = scale > 0 && rate > 0 ? double(rate) / scale : 25.0;
    int64_t chunkFrames = 0;
    if (chunkSeconds > 0) {
        chunkFrames = std::llround(chunkSeconds * fps);
    } else {
        const int64_t perWorker = std::max<int64_t>(1, workers) * 4;
        chunkFrames = (int64_t{frameCount} + perWorker - 1) / perWorker;
        chunkFrames = std::max<int64_t>(chunkFrames, std::llround(2 * fps));
    }
    chunkFrames = std::max<int64_t>(1, chunkFrames);
    const int64_t count = (int64_t{frameCount} + chunkFrames - 1) / chunkFrames;
    for (int64_t i = 0; i < count; ++i) {
        FrameRange range;
        range.first = static_cast<int32_t>(int64_t{frameCount} * i / count);
        range.last = static_cast<int32_t>(int64_t{frameCount} * (i + 1) / count - 1);
        chunks.push_back(range);
    }
    return chunks;
}

int32_t autoWorkers(unsigned processors, const std::string& videoCodec) {
    const bool threaded = videoCodec.find("264") != std::string::npos || videoCodec.find("265") != std::string::npos ||
                          videoCodec.find("hevc") != std::string::npos;
    if (processors <= 2) return 1;
    // Measured with 1080p on 15 processors: more workers kept paying past
    // one for every four (x264) and every two (VP9), since each worker waits
    // on its pipe and on its start for part of the time: x264 medium took
    // 14.9 s with 3 workers and 13.1 s with 5; VP9 22.2 s with 7 and 18.2 s
    // with 14, and the processors were a quarter idle with 7.
    const unsigned wanted = threaded ? processors / 3 : processors * 3 / 4;
    return static_cast<int32_t>(std::min<unsigned>(16, std::max<unsigned>(1, wanted)));
}

namespace {

bool number(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > INT32_MAX) return false;
    value = static_cast<int32_t>(n);
    return true;
}

}  // namespace

bool parseFrameRange(const std::string& text, FrameRange& range) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return false;
    FrameRange parsed;
    if (!number(text.substr(0, dash), parsed.first) || !number(text.substr(dash + 1), parsed.last)) return false;
    if (parsed.first > parsed.last) return false;
    range = parsed;
    return true;
}

std::string rangeText(const FrameRange& range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}
