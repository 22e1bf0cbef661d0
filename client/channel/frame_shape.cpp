#include "client/channel/frame_shape.h"

#include <algorithm>
#include <cstring>

void packFrame(const unsigned char* payload, size_t available, const FrameShape& s, unsigned char* out) {
    const size_t row = static_cast<size_t>(s.width) * 4;
    // Rows without gaps, all there: one copy.
    if (row > 0 && s.rowBytes >= 0 && static_cast<size_t>(s.rowBytes) == row && s.height > 0 &&
        available / row >= static_cast<size_t>(s.height)) {
        std::memcpy(out, payload, row * static_cast<size_t>(s.height));
        return;
    }
    for (int32_t y = 0; y < s.height; ++y) {
        size_t from = static_cast<size_t>(y) * static_cast<size_t>(std::max(s.rowBytes, 0));
        size_t have = from < available ? std::min(row, available - from) : 0;
        unsigned char* to = out + static_cast<size_t>(y) * row;
        if (have > 0) std::memcpy(to, payload + from, have);
        std::memset(to + have, 0, row - have);
    }
}
