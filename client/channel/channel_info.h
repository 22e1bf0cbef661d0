// What a channel says of what it serves, its answer to an info request (read
// from the shared block and checked by readInfoReply), and what the client
// derives from it: the audio format, the audio range of each frame, and
// ffmpeg's matching input options.
#pragma once

#include <cstdint>
#include <string>

#include "common/shared_block.h"

struct ChannelInfo {
    int32_t blockSize = 0;       // offset 16
    int32_t blockSizeAgain = 0;  // offset 20, the same value
    int32_t width = 0;
    int32_t height = 0;
    int32_t rate = 0;
    int32_t scale = 0;
    int32_t frameCount = 0;
    int32_t pixelType = 0;
    int32_t audioRate = 0;
    int32_t audioSampleCount = 0;
    int32_t stereo = 0;
    int32_t sixteenBit = 0;
    int32_t errorFlag = 0;

    bool hasVideo() const { return width > 0 && height > 0; }
    bool hasAudio() const { return audioRate > 0; }
    int32_t channels() const { return stereo == 1 ? 2 : 1; }
    int32_t bitsPerSample() const { return sixteenBit == 1 ? 16 : 8; }
    int32_t blockAlign() const { return channels() * bitsPerSample() / 8; }
    // Bytes of one frame as written to a raw video file: rows without gaps.
    int64_t rawFrameBytes() const { return int64_t{width} * height * 4; }
    // The segment-relative sample at which frame i's audio starts; the last
    // frame's audio ends at audioSampleCount.
    int32_t frameAudioStart(int32_t frame) const;
    // Samples in one frame's worth of audio (the first frame's).
    int32_t samplesPerFrame() const { return frameAudioStart(1) - frameAudioStart(0); }

    // "key value" lines, in the order of the agreed output.
    std::string text() const;
};

// "N samples, R Hz, B-bit, C channel(s)".
std::string audioText(const ChannelInfo& info);

// Audio sample 0 lies at the export's first frame: the sample at the
// segment's frame 0, given the host frame numbers of both.
int64_t segmentFirstSample(const ChannelInfo& info, int32_t segmentFirstFrame, int32_t exportFirstFrame);
