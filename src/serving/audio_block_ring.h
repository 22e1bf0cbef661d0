// The audio server's window: a chain of exactly 26 audio blocks, oldest at
// the head, newest at the tail. All blocks and their buffers are allocated
// once, at construction; serving only relinks them (the head moves behind
// the tail when the window slides forward, the tail in front of the head
// when it slides backward). Owned by the AudioServer; host thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "common/audio_window_size.h"

constexpr int audioRingBlocks = audioWindowFrames;  // one block per frame of the window

struct AudioBlock {
    int64_t firstSample = 0;                // number of the block's first sample, past 2^31 - 1 in a long export
    int32_t sampleCount = 0;                // samples the block holds
    int32_t blockIndex = 0;                 // host block index, a frame number
    AudioBlock* next = nullptr;             // the next newer block; none at the tail
    AudioBlock* prev = nullptr;             // the next older block; none at the head
    std::unique_ptr<unsigned char[]> data;  // blockBytes() bytes as the host delivered them

    int64_t endSample() const { return firstSample + sampleCount; }
};

class AudioBlockRing {
public:
    // 26 empty blocks (first sample 0, no samples, index emptyIndex) with a
    // buffer of blockBytes each. When that memory cannot be had, the blocks
    // get no buffers and blockBytes() is 0: every block then holds nothing.
    AudioBlockRing(int32_t blockBytes, int32_t emptyIndex);
    AudioBlockRing(const AudioBlockRing&) = delete;
    AudioBlockRing& operator=(const AudioBlockRing&) = delete;

    AudioBlock* head() const { return head_; }
    AudioBlock* tail() const { return tail_; }
    int32_t blockBytes() const { return blockBytes_; }

    // Unlinks the head and links it after the tail; returns it, the new tail.
    AudioBlock* moveHeadBehindTail();
    // Unlinks the tail and links it before the head; returns it, the new head.
    AudioBlock* moveTailBeforeHead();

private:
    AudioBlock blocks_[audioRingBlocks];
    AudioBlock* head_;
    AudioBlock* tail_;
    int32_t blockBytes_ = 0;
};
