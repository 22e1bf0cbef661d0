// Checks a received frame or audio range against the stand-in host's
// synthetic timeline (common/synthetic_timeline.h), and says what the
// bytes hold instead when they differ: a constant fill, another frame, or
// where the first difference is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/channel/frame_shape.h"

struct CheckResult {
    bool ok = true;
    std::string detail;  // empty when ok
};

// payload holds `available` readable bytes; hostFrame is the frame number the
// pixels should carry.
CheckResult checkFrame(const unsigned char* payload, size_t available, const FrameShape& shape, int32_t hostFrame);

struct AudioShape {
    int32_t bitsPerSample = 16;
    int32_t channels = 2;
    // Segment samples from this one on lie past the segment's end and are
    // expected to be silence.
    int32_t endSample = INT32_MAX;
};

// `count` samples of `shape` starting at the segment-relative sample `first`,
// whose sample 0 is the export's sample `segmentFirstSample`.
CheckResult checkAudio(const unsigned char* payload, size_t available, const AudioShape& shape, int32_t first,
                       int32_t count, int64_t segmentFirstSample);
