// The row kernels of the colour conversion, one set per path. Internal to
// colour_convert.cpp and colour_kernels_x86.cpp.
#pragma once

#include <cstdint>

#include "client/picture/colour_convert.h"

struct ColourKernels {
    // Luma of pixels [0, width) of one row.
    void (*luma)(const uint8_t* bgra, int32_t width, uint8_t* y, const ColourCoefficients& c);
    // Vertical sums of one chroma row: with four rows, weights 1, 3, 3, 1;
    // with one, weight 1. Blue and red in the 16-bit halves of br, green
    // in g, per pixel.
    void (*sums)(const uint8_t* const* rows, int32_t rowCount, int32_t width, uint32_t* br, uint32_t* g);
    // Chroma samples [0, (width + 1) / 2) from the sums; u and v step by
    // `step` bytes (1 planar, 2 interleaved); shift scales the sums back.
    void (*chroma)(const uint32_t* br, const uint32_t* g, int32_t width, uint8_t* u, uint8_t* v, int32_t step,
                   const ColourCoefficients& c, int32_t shift);
};

// Plain C++, also the vector paths' tails: from pixel / sample `first` on.
void lumaPlain(const uint8_t* bgra, int32_t first, int32_t width, uint8_t* y, const ColourCoefficients& c);
void sumsPlain(const uint8_t* const* rows, int32_t rowCount, int32_t first, int32_t width, uint32_t* br, uint32_t* g);
void chromaPlain(const uint32_t* br, const uint32_t* g, int32_t first, int32_t width, uint8_t* u, uint8_t* v,
                 int32_t step, const ColourCoefficients& c, int32_t shift);

extern const ColourKernels plainKernels;
extern const ColourKernels sse2Kernels;
extern const ColourKernels avx2Kernels;
