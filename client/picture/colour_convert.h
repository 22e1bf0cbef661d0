// Conversion of packed 8-bit BGRA pictures (rows of width * 4 bytes, top row
// first) into planar or semi-planar YUV, in fixed point: every path (plain
// C++, SSE2, AVX2) gives the same bytes. Luma per pixel; chroma filtered
// from the RGB before the matrix, sited as the format's usual use has it:
// horizontally on the even luma samples (a 1-2-1 filter), and for 4:2:0
// vertically between the two rows it stands for (a 1-3-3-1 filter over four
// rows). Edges repeat the outermost pixel. Portable: the vector paths are
// chosen at run time from what the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/picture/pixel_format.h"

// The matrix and range as 16-bit coefficients of 1/32768, paired for the
// multiply-add of the vector paths: the low half takes blue, the high half
// red, and green is alone.
struct ColourCoefficients {
    int16_t yB = 0, yG = 0, yR = 0;
    int16_t uB = 0, uG = 0, uR = 0;
    int16_t vB = 0, vG = 0, vR = 0;
    int32_t lumaOffset = 0;  // 16 (limited) or 0 (full), before the scale
};

ColourCoefficients coefficientsFor(ColourMatrix matrix, ColourRange range);

enum class ConvertPath { plain, sse2, avx2 };
const char* convertPathName(ConvertPath path);
// The fastest path this processor runs.
ConvertPath fastestConvertPath();
bool convertPathRuns(ConvertPath path);

// The bands a picture is converted in (one per chroma row), so that threads
// can share a picture: band j writes luma rows 2j and 2j + 1 for 4:2:0, row j
// for 4:2:2, and chroma row j.
int32_t convertBands(const PictureLayout& layout);

// Converts bands [firstBand, endBand) of `bgra` (height rows of width * 4
// bytes, rowBytes apart, every one readable) into `out`, which holds
// layout.frameBytes(): the luma plane, then U and V (or UV interleaved for
// nv12). `scratch` holds 2 * width values and is the caller's alone.
void convertBandsOf(ConvertPath path, const unsigned char* bgra, size_t rowBytes, const PictureLayout& layout,
                    const ColourCoefficients& c, unsigned char* out, int32_t firstBand, int32_t endBand,
                    uint32_t* scratch);
// The same of rows without gaps (rowBytes width * 4).
void convertBandsOf(ConvertPath path, const unsigned char* bgra, const PictureLayout& layout,
                    const ColourCoefficients& c, unsigned char* out, int32_t firstBand, int32_t endBand,
                    uint32_t* scratch);
