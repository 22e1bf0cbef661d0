/*
 * Keeps cue points as a compact run of steps and turns them back into a Cues element in one
 * forward pass. add stores each point's differences from the one before and adds its final size to
 * a running total, which lets write put the element's head ahead of the points. The size helpers
 * serve both, so the sizes announced match the bytes that follow.
 */
#include "client/outputs/matroska_cues.h"

#include "client/outputs/ebml_writer.h"
#include "client/outputs/matroska_ids.h"

namespace {

// The CuePoint's content: CueTime and CueTrackPositions (CueTrack,
// CueClusterPosition).
uint64_t positionsBytes(uint64_t track, uint64_t position) {
    return ebmlUnsignedElementBytes(mkv::cueTrack, track) + ebmlUnsignedElementBytes(mkv::cueClusterPosition, position);
}

uint64_t pointDataBytes(uint64_t track, uint64_t time, uint64_t position) {
    const uint64_t positions = positionsBytes(track, position);
    return ebmlUnsignedElementBytes(mkv::cueTime, time) + ebmlHeadBytes(mkv::cueTrackPositions, positions) + positions;
}

}  // namespace

// Low 7 bits first, with the top bit set on each byte but the last: 300 is stored as 0xAC 0x02.
void MatroskaCues::append(uint64_t value) {
    while (value >= 0x80) {
        coded_.push_back(static_cast<unsigned char>(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    coded_.push_back(static_cast<unsigned char>(value));
}

uint64_t MatroskaCues::pointBytes(uint64_t time, uint64_t position) const {
    const uint64_t data = pointDataBytes(track_, time, position);
    return ebmlHeadBytes(mkv::cuePoint, data) + data;
}

// The steps are unsigned, so times and positions have to rise for them to stay short. The first
// point is a step from zero.
void MatroskaCues::add(uint64_t time, uint64_t clusterPosition) {
    append(time - lastTime_);
    append(clusterPosition - lastPosition_);
    lastTime_ = time;
    lastPosition_ = clusterPosition;
    dataBytes_ += pointBytes(time, clusterPosition);
    points_++;
}

uint64_t MatroskaCues::elementBytes() const {
    return points_ == 0 ? 0 : ebmlHeadBytes(mkv::cues, dataBytes_) + dataBytes_;
}

bool MatroskaCues::write(const std::function<bool(const unsigned char*, size_t)>& out) const {
    if (points_ == 0) return true;
    std::vector<unsigned char> block;
    putEbmlHead(block, mkv::cues, dataBytes_);
    // Starts from zero as add did, so that the sums give back the same values.
    uint64_t time = 0;
    uint64_t position = 0;
    auto next = coded_.begin();
    // Nothing here checks for the end of coded_: the loop below reads two numbers a point, just as
    // add appended them.
    auto read = [&next] {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *next++;
            value |= uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
    };
    for (uint64_t p = 0; p < points_; ++p) {
        time += read();
        position += read();
        const uint64_t positions = positionsBytes(track_, position);
        putEbmlHead(block, mkv::cuePoint, pointDataBytes(track_, time, position));
        putEbmlUnsigned(block, mkv::cueTime, time);
        putEbmlHead(block, mkv::cueTrackPositions, positions);
        putEbmlUnsigned(block, mkv::cueTrack, track_);
        putEbmlUnsigned(block, mkv::cueClusterPosition, position);
        // Tested after a whole point, so a block may run slightly past 16384 bytes.
        if (block.size() >= 16384) {
            if (!out(block.data(), block.size())) return false;
            block.clear();
        }
    }
    // Hands over the remainder, if the last point did not just empty the block.
    return block.empty() || out(block.data(), block.size());
}
