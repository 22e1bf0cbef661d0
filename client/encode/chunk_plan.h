// How an encode with several workers splits the export: ranges of whole
// frames, in order, covering every frame once, several per worker so that
// the last ones finish together; and how many workers "auto" means. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FrameRange {
    int32_t first = 0;
    int32_t last = -1;  // inclusive
    int32_t frames() const { return last - first + 1; }
    bool operator==(const FrameRange& other) const { return first == other.first && last == other.last; }
};

// Chunks of about chunkSeconds (0: chosen: four chunks a worker, each at
// least 2 s long so that each key frame the chunks start with costs
// little), of near-equal length.
std::vector<FrameRange> planChunks(int32_t frameCount, int32_t rate, int32_t scale, int32_t workers,
                                   double chunkSeconds);

// "auto": x264 and x265 use several cores from one instance, so one worker
// for every three processors; other encoders (VP9, AV1 and the rest) use
// fewer, so three workers for every four processors. At least one, at most
// 16; one on two processors.
int32_t autoWorkers(unsigned processors, const std::string& videoCodec);

// "A-B", A <= B, both from 0: true and the range; false for anything else.
bool parseFrameRange(const std::string& text, FrameRange& range);
std::string rangeText(const FrameRange& range);  // "A-B"
