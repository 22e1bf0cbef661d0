#include "client/outputs/nut_index.h"

#include "client/outputs/nut_number.h"

NutIndex::NutIndex(size_t tracks) : tracks_(tracks) {}

void NutIndex::append(std::deque<unsigned char>& to, uint64_t value) {
    number_.clear();
    putNutNumber(number_, value);
    to.insert(to.end(), number_.begin(), number_.end());
}

void NutIndex::addSyncpoint(uint64_t position) {
    if (closed_) return;
    // Syncpoints lie more than 16 bytes apart (a syncpoint and a frame
    // header take more), so no step is 0.
    append(positions_, position / 16 - lastPosition16_);
    lastPosition16_ = position / 16;
    syncpoints_++;
    // The syncpoint's flag tells of the frames between it and the one before.
    for (TrackKeys& keys : tracks_) {
        if (keys.count == groupSize) flush(keys);
        if (keys.keyBefore) {
            keys.flags |= uint64_t{1} << keys.count;
            keys.steps[keys.keys++] = keys.stepBefore;
        }
        keys.count++;
        keys.keyBefore = false;
    }
}

void NutIndex::addKeyframe(size_t track, int64_t pts) {
    if (closed_ || track >= tracks_.size()) return;
    TrackKeys& keys = tracks_[track];
    if (keys.keyBefore || pts <= keys.lastPts) return;
    keys.keyBefore = true;
    keys.stepBefore = static_cast<uint64_t>(pts - keys.lastPts);  // never 0, which would mean an end of stream
    keys.lastPts = pts;
}

// A group of flags: the flags from the lowest bit up, a stop bit above them,
// and a 0 below them for the kind of group; then the time step of each
// keyframe flagged.
void NutIndex::flush(TrackKeys& keys) {
    if (keys.count == 0) return;
    append(keys.coded, (uint64_t{1} << keys.count | keys.flags) << 1);
    for (int k = 0; k < keys.keys; ++k) append(keys.coded, keys.steps[k]);
    keys.flags = 0;
    keys.count = 0;
    keys.keys = 0;
}

void NutIndex::close() {
    if (closed_) return;
    for (TrackKeys& keys : tracks_) flush(keys);
    closed_ = true;
}

uint64_t NutIndex::codedBytes() const {
    uint64_t bytes = positions_.size();
    for (const TrackKeys& keys : tracks_) bytes += keys.coded.size();
    return bytes;
}

bool NutIndex::write(const std::function<bool(const unsigned char*, size_t)>& out) const {
    unsigned char block[16384];
    auto pass = [&](const std::deque<unsigned char>& bytes) {
        size_t filled = 0;
        for (unsigned char b : bytes) {
            block[filled++] = b;
            if (filled == sizeof block) {
                if (!out(block, filled)) return false;
                filled = 0;
            }
        }
        return filled == 0 || out(block, filled);
    };
    if (!pass(positions_)) return false;
    for (const TrackKeys& keys : tracks_) {
        if (!pass(keys.coded)) return false;
    }
    return true;
}
