// The shape of a served frame as the video reply gives it, and the copy of
// its pixels into rows without gaps that the outputs write.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;    // as the reply gives it
    int32_t frameBytes = 0;  // as the reply gives it
};

// Copies a frame as rows of width * 4 bytes without gaps into `out` (which
// holds width * height * 4 bytes); rows the payload does not hold are zero.
void packFrame(const unsigned char* payload, size_t available, const FrameShape& shape, unsigned char* out);
