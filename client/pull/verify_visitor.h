// The verify command's visitor of a walk: every frame and all audio checked
// against the stand-in host's synthetic timeline, the first mismatches
// printed on stdout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "client/channel/channel_info.h"
#include "client/pull/segment_walk.h"
#include "client/pull/timeline_check.h"

// The mismatches printed; the rest are counted.
constexpr int reportedMismatches = 10;

class VerifyVisitor : public WalkVisitor {
public:
    // firstFrame: the host's frame number of the segment's frame 0;
    // exportFirst: the export's first frame, where audio sample 0 lies.
    VerifyVisitor(const ChannelInfo& info, int32_t firstFrame, int32_t exportFirst)
        : firstFrame_(firstFrame),
          shape_{info.bitsPerSample(), info.channels(), info.audioSampleCount},
          firstSample_(segmentFirstSample(info, firstFrame, exportFirst)) {}

    bool frame(int32_t n, const unsigned char* payload, size_t available, const FrameShape& shape) override {
        CheckResult check = checkFrame(payload, available, shape, firstFrame_ + n);
        if (check.ok) {
            framesOk++;
        } else {
            framesBad++;
            report("frame " + std::to_string(n) + " MISMATCH " + check.detail);
        }
        return true;
    }

    bool audio(int32_t, int32_t first, int32_t count, const unsigned char* payload, size_t bytes) override {
        CheckResult check = checkAudio(payload, bytes, shape_, first, count, firstSample_);
        (check.ok ? samplesOk : samplesBad) += count;
        if (!check.ok) {
            report("audio first " + std::to_string(first) + " count " + std::to_string(count) + " MISMATCH " +
                   check.detail);
        }
        return true;
    }

    bool frameDone(int32_t n) override {
        done_ = n + 1;
        return true;
    }

    int32_t framesDone() const override { return done_; }

    int32_t framesOk = 0;
    int32_t framesBad = 0;
    int64_t samplesOk = 0;
    int64_t samplesBad = 0;

private:
    void report(const std::string& line) {
        if (reported_++ < reportedMismatches) std::printf("%s\n", line.c_str());
    }

    const int32_t firstFrame_;
    const AudioShape shape_;
    const int64_t firstSample_;
    int32_t done_ = 0;
    int reported_ = 0;
};
