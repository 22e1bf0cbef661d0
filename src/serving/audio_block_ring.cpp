#include "serving/audio_block_ring.h"

#include <new>

AudioBlockRing::AudioBlockRing(int32_t blockBytes, int32_t emptyIndex)
    : head_(&blocks_[0]), tail_(&blocks_[audioRingBlocks - 1]) {
    for (int i = 0; i < audioRingBlocks; ++i) {
        AudioBlock& block = blocks_[i];
        block.blockIndex = emptyIndex;
        block.prev = i > 0 ? &blocks_[i - 1] : nullptr;
        block.next = i + 1 < audioRingBlocks ? &blocks_[i + 1] : nullptr;
    }
    if (blockBytes <= 0) return;
    for (AudioBlock& block : blocks_) {
        block.data.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(blockBytes)]);
        if (block.data == nullptr) {
            for (AudioBlock& other : blocks_) other.data.reset();
            return;
        }
    }
    blockBytes_ = blockBytes;
}

AudioBlock* AudioBlockRing::moveHeadBehindTail() {
    AudioBlock* moved = head_;
    head_ = moved->next;
    head_->prev = nullptr;
    moved->next = nullptr;
    moved->prev = tail_;
    tail_->next = moved;
    tail_ = moved;
    return moved;
}

AudioBlock* AudioBlockRing::moveTailBeforeHead() {
    AudioBlock* moved = tail_;
    tail_ = moved->prev;
    tail_->next = nullptr;
    moved->prev = nullptr;
    moved->next = head_;
    head_->prev = moved;
    head_ = moved;
    return moved;
}
