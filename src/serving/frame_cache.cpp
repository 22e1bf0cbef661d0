#include "serving/frame_cache.h"

#include <cstring>
#include <new>

FrameCache::~FrameCache() {
    for (FrameCacheSlot& slot : slots) delete[] slot.copy;
}

bool FrameCache::registerFrame(int32_t frame) {
    for (FrameCacheSlot& slot : slots) {
        if (slot.frameNumber == -1) {
            slot.frameNumber = frame;
            return true;
        }
    }
    return false;
}

FrameCacheSlot* FrameCache::find(int32_t frame) {
    for (FrameCacheSlot& slot : slots) {
        if (slot.frameNumber == frame) return &slot;
    }
    return nullptr;
}

void FrameCache::store(FrameCacheSlot& slot, const unsigned char* bytes, int32_t byteSize, int32_t rowBytes) {
    const int32_t frame = slot.frameNumber;
    delete[] slot.copy;
    slot = FrameCacheSlot{};
    auto* copy = new (std::nothrow) unsigned char[byteSize > 0 ? byteSize : 1];
    if (copy == nullptr) return;
    if (byteSize > 0) std::memcpy(copy, bytes, static_cast<size_t>(byteSize));
    slot.frameNumber = frame;
    slot.valid = 1;
    slot.byteSize = byteSize;
    slot.copy = copy;
    slot.rowBytes = rowBytes;
}
