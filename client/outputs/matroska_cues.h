// The Cues of one Matroska stream, gathered while the stream is written and
// written at its end: one cue point for every cluster that holds a picture
// (for every cluster when there is no video), with the picture's time and
// the cluster's place, so that a reader seeks straight to any frame.
//
// It keeps each point as its steps from the point before, in variable
// length numbers of 7 bits a byte: 3 bytes for a step of up to 2 s in
// microseconds, 4 for a cluster of up to 256 MiB, so about 7 bytes a frame
// of 1080p: an hour at 60 fps is 1.5 MB, a day 36 MB. The Cues element
// written from it takes about 20 bytes a point. The bytes live in blocks of
// a double-ended queue, so they never move in memory as they grow.
// Portable; the owning muxer's thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class MatroskaCues {
public:
    // Points of the track numbered `track`.
    explicit MatroskaCues(uint64_t track) : track_(track) {}

    // A cue point at `time` (ticks of the stream's TimestampScale) in the
    // cluster at `clusterPosition` of the Segment; each later than the one before.
    void add(uint64_t time, uint64_t clusterPosition);

    uint64_t points() const { return points_; }
    // What the points take in memory (but for the queue's own).
    uint64_t codedBytes() const { return coded_.size(); }
    // The whole Cues element's bytes; 0 with no point (there is no element).
    uint64_t elementBytes() const;
    // The Cues element, passed on in blocks; stops at, and returns, the first false.
    bool write(const std::function<bool(const unsigned char*, size_t)>& out) const;

private:
    void append(uint64_t value);
    uint64_t pointBytes(uint64_t time, uint64_t position) const;

    uint64_t track_;
    std::deque<unsigned char> coded_;  // time step, then position step, per point
    uint64_t points_ = 0;
    uint64_t dataBytes_ = 0;  // of the CuePoint elements
    uint64_t lastTime_ = 0;
    uint64_t lastPosition_ = 0;
};
