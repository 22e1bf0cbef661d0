// The NUT format's index of one stream, gathered while the stream is written
// and written at its end: every syncpoint's position and, per track, which
// syncpoints a keyframe of the track comes before (after the syncpoint
// before it) and the time of the first such keyframe. Keyframes after the
// last syncpoint are in no index: the stream ends with a syncpoint.
//
// It keeps the index already in the bytes it is written as, so it holds
// about as much as it will write: the distance to the syncpoint before
// (in units of 16 bytes: 3 bytes for a frame of up to 32 MiB), 1.2 bits
// per syncpoint and track for the keyframe flags, and each keyframe's time
// step (1 byte for a picture, 2 for a frame's audio at 48 kHz). A pulled
// frame of 1080p video with its audio costs 9 bytes: an hour at 60 fps is
// 1.9 MB, a day 45 MB. The bytes live in blocks of a double-ended queue, so
// the index never moves in memory as it grows. Portable; the owning muxer's
// thread uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class NutIndex {
public:
    explicit NutIndex(size_t tracks);

    // A syncpoint at byte `position` of the stream (after every earlier one).
    void addSyncpoint(uint64_t position);
    // A keyframe of `track` at `pts` (in the track's time base, above its
    // keyframes before) behind the last syncpoint. Only the first one
    // between two syncpoints is indexed.
    void addKeyframe(size_t track, int64_t pts);

    uint64_t syncpoints() const { return syncpoints_; }
    // The coded syncpoint positions and keyframe tables, as the index
    // packet holds them after its count of syncpoints; they are complete
    // once close() has run.
    uint64_t codedBytes() const;
    // Codes what is still pending; after it nothing more is added.
    void close();
    // Passes the coded bytes on in order, a block at a time; stops at, and
    // returns, the first false.
    bool write(const std::function<bool(const unsigned char*, size_t)>& out) const;

    // The syncpoints whose keyframe flags are coded together (one variable
    // length number of at most 9 bytes: the flags, a stop bit and the kind
    // of group).
    static constexpr int groupSize = 61;

private:
    struct TrackKeys {
        std::deque<unsigned char> coded;          // finished groups: flags, then their keyframes' steps
        uint64_t flags = 0;                       // bit k: a keyframe behind the group's syncpoint k
        int count = 0;                            // syncpoints in the pending group
        std::array<uint64_t, groupSize> steps{};  // keyframe time steps of the pending group
        int keys = 0;
        bool keyBefore = false;   // a keyframe since the last syncpoint, to be flagged at the next
        uint64_t stepBefore = 0;  // its time step
        int64_t lastPts = -1;     // of the last indexed keyframe, -1 before the first (as the format counts)
    };

    void append(std::deque<unsigned char>& to, uint64_t value);
    void flush(TrackKeys& keys);

    std::deque<unsigned char> positions_;  // each syncpoint's position/16, less the one before's
    std::vector<TrackKeys> tracks_;
    std::vector<unsigned char> number_;  // scratch for one coded number
    uint64_t syncpoints_ = 0;
    uint64_t lastPosition16_ = 0;
    bool closed_ = false;
};
