// Five slots that keep copies of chosen frames (the first frame of each
// served segment), so that a client asking for a segment's start again out
// of sequence gets the real frame instead of a filler.
//
// Owned by the VideoServer; slots are searched in index order and the first
// whose frame number matches is used. Host thread only.
#pragma once

#include <cstdint>

constexpr int frameCacheSlots = 5;

struct FrameCacheSlot {
    int32_t frameNumber = -1;  // -1: free
    uint8_t valid = 0;         // 1: copy holds byteSize bytes of the frame
    int32_t byteSize = -1;
    unsigned char* copy = nullptr;
    int32_t rowBytes = 0;  // row length the copy was served with
};

struct FrameCache {
    FrameCacheSlot slots[frameCacheSlots];

    FrameCache() = default;
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // The first free slot takes the frame; false when none is free. A frame
    // registered twice takes two slots.
    bool registerFrame(int32_t frame);
    // The first slot registered for the frame (valid or not), or null.
    FrameCacheSlot* find(int32_t frame);
    // Replaces the slot's copy with byteSize bytes from bytes. When the
    // memory cannot be had the slot becomes free: the frame is no longer
    // cached.
    void store(FrameCacheSlot& slot, const unsigned char* bytes, int32_t byteSize, int32_t rowBytes);
};
