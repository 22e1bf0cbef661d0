#include "pull_copy.h"

#include <cstring>

#include "client/pull/filler_frame.h"
#include "common/synthetic_timeline.h"
#include "client/channel/frame_shape.h"

PullCopy::PullCopy(int32_t width, int32_t height, Frame frame, bool checkFiller)
    : width_(width),
      height_(height),
      checkFiller_(checkFiller),
      served_(static_cast<size_t>(width) * height * 4, alreadyReadFill),
      copy_(served_.size()) {
    if (frame == Frame::filler) return;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = synthetic::pixel(1, x, y);
            std::memcpy(&served_[(static_cast<size_t>(y) * width + x) * 4], &p, 4);
        }
    }
}

bool PullCopy::units(int n) {
    const FrameShape shape{width_, height_, width_ * 4, width_ * 4 * height_};
    for (int i = 0; i < n; ++i) {
        packFrame(served_.data(), served_.size(), shape, copy_.data());
        if (checkFiller_) fillers_ += fillerOf(copy_.data(), copy_.size(), shape, 1, 2) != Filler::none;
    }
    return fillers_ >= 0;
}
