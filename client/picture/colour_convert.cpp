#include "client/picture/colour_convert.h"

#include <algorithm>
#include <cmath>

#include "client/picture/colour_kernels.h"

namespace {

int16_t fixed(double value) { return static_cast<int16_t>(std::lround(value * 32768.0)); }

uint8_t clampByte(int32_t value) { return static_cast<uint8_t>(std::min(255, std::max(0, value))); }

const ColourKernels& kernelsOf(ConvertPath path) {
    switch (path) {
        case ConvertPath::avx2:
            return avx2Kernels;
        case ConvertPath::sse2:
            return sse2Kernels;
        default:
            return plainKernels;
    }
}

void lumaAll(const uint8_t* bgra, int32_t width, uint8_t* y, const ColourCoefficients& c) {
    lumaPlain(bgra, 0, width, y, c);
}

void sumsAll(const uint8_t* const* rows, int32_t rowCount, int32_t width, uint32_t* br, uint32_t* g) {
    sumsPlain(rows, rowCount, 0, width, br, g);
}

void chromaAll(const uint32_t* br, const uint32_t* g, int32_t width, uint8_t* u, uint8_t* v, int32_t step,
               const ColourCoefficients& c, int32_t shift) {
    chromaPlain(br, g, 0, width, u, v, step, c, shift);
}

}  // namespace

const ColourKernels plainKernels{lumaAll, sumsAll, chromaAll};

ColourCoefficients coefficientsFor(ColourMatrix matrix, ColourRange range) {
    const bool hd = matrix == ColourMatrix::bt709;
    const double kr = hd ? 0.2126 : 0.299;
    const double kb = hd ? 0.0722 : 0.114;
    const bool limited = range == ColourRange::limited;
    const double lumaScale = limited ? 219.0 / 255.0 : 1.0;
    const double chromaScale = limited ? 224.0 / 255.0 : 1.0;
    ColourCoefficients c;
    // Green takes what rounding left over, so that white and grey come out
    // exact: the luma weights add up to the scale, the chroma weights to 0.
    c.yR = fixed(kr * lumaScale);
    c.yB = fixed(kb * lumaScale);
    c.yG = static_cast<int16_t>(std::lround(lumaScale * 32768.0) - c.yR - c.yB);
    c.uB = fixed(0.5 * chromaScale);
    c.uR = fixed(-kr / (2.0 * (1.0 - kb)) * chromaScale);
    c.uG = static_cast<int16_t>(-(c.uB + c.uR));
    c.vR = fixed(0.5 * chromaScale);
    c.vB = fixed(-kb / (2.0 * (1.0 - kr)) * chromaScale);
    c.vG = static_cast<int16_t>(-(c.vR + c.vB));
    c.lumaOffset = limited ? 16 : 0;
    return c;
}

void lumaPlain(const uint8_t* bgra, int32_t first, int32_t width, uint8_t* y, const ColourCoefficients& c) {
    const int32_t bias = (c.lumaOffset << 15) + (1 << 14);
    for (int32_t x = first; x < width; ++x) {
        const uint8_t* p = bgra + 4 * x;
        y[x] = clampByte((p[0] * c.yB + p[1] * c.yG + p[2] * c.yR + bias) >> 15);
    }
}

void sumsPlain(const uint8_t* const* rows, int32_t rowCount, int32_t first, int32_t width, uint32_t* br, uint32_t* g) {
    static const uint32_t fourRows[] = {1, 3, 3, 1};
    for (int32_t x = first; x < width; ++x) {
        uint32_t blueRed = 0, green = 0;
        for (int32_t r = 0; r < rowCount; ++r) {
            const uint8_t* p = rows[r] + 4 * x;
            const uint32_t weight = rowCount == 4 ? fourRows[r] : 1;
            blueRed += weight * (p[0] | uint32_t{p[2]} << 16);
            green += weight * p[1];
        }
        br[x] = blueRed;
        g[x] = green;
    }
}

void chromaPlain(const uint32_t* br, const uint32_t* g, int32_t first, int32_t width, uint8_t* u, uint8_t* v,
                 int32_t step, const ColourCoefficients& c, int32_t shift) {
    const int32_t bias = (128 << shift) + (1 << (shift - 1));
    for (int32_t i = first; 2 * i < width; ++i) {
        const int32_t x = 2 * i;
        const int32_t left = std::max(x - 1, 0);
        const int32_t right = std::min(x + 1, width - 1);
        const uint32_t s = br[left] + 2 * br[x] + br[right];
        const int32_t blue = static_cast<int32_t>(s & 0xFFFF);
        const int32_t red = static_cast<int32_t>(s >> 16);
        const auto green = static_cast<int32_t>(g[left] + 2 * g[x] + g[right]);
        u[i * step] = clampByte((blue * c.uB + green * c.uG + red * c.uR + bias) >> shift);
        v[i * step] = clampByte((blue * c.vB + green * c.vG + red * c.vR + bias) >> shift);
    }
}

const char* convertPathName(ConvertPath path) {
    switch (path) {
        case ConvertPath::avx2:
            return "AVX2";
        case ConvertPath::sse2:
            return "SSE2";
        default:
            return "plain";
    }
}

bool convertPathRuns(ConvertPath path) {
    switch (path) {
        case ConvertPath::avx2:
            return __builtin_cpu_supports("avx2");
        case ConvertPath::sse2:
            return __builtin_cpu_supports("sse2");
        default:
            return true;
    }
}

ConvertPath fastestConvertPath() {
    static const ConvertPath fastest = convertPathRuns(ConvertPath::avx2)   ? ConvertPath::avx2
                                       : convertPathRuns(ConvertPath::sse2) ? ConvertPath::sse2
                                                                            : ConvertPath::plain;
    return fastest;
}

int32_t convertBands(const PictureLayout& layout) { return layout.isYuv() ? layout.chromaHeight() : 0; }

void convertBandsOf(ConvertPath path, const unsigned char* bgra, const PictureLayout& layout,
                    const ColourCoefficients& c, unsigned char* out, int32_t firstBand, int32_t endBand,
                    uint32_t* scratch) {
    convertBandsOf(path, bgra, static_cast<size_t>(layout.width) * 4, layout, c, out, firstBand, endBand, scratch);
}

void convertBandsOf(ConvertPath path, const unsigned char* bgra, size_t rowBytes, const PictureLayout& layout,
                    const ColourCoefficients& c, unsigned char* out, int32_t firstBand, int32_t endBand,
                    uint32_t* scratch) {
    if (!layout.isYuv()) return;
    const ColourKernels& k = kernelsOf(path);
    const int32_t w = layout.width;
    const int32_t h = layout.height;
    auto row = [&](int32_t y) { return bgra + static_cast<size_t>(std::min(std::max(y, 0), h - 1)) * rowBytes; };
    const bool nv12 = layout.format == PixelFormat::nv12;
    const bool fourTwoTwo = layout.format == PixelFormat::yuv422p;
    unsigned char* lumaPlane = out;
    unsigned char* uPlane = out + layout.lumaBytes();
    unsigned char* vPlane = nv12 ? uPlane + 1 : uPlane + layout.chromaPlaneBytes();
    const int32_t step = nv12 ? 2 : 1;
    const size_t chromaRowBytes = static_cast<size_t>(layout.chromaWidth()) * step;
    uint32_t* br = scratch;
    uint32_t* g = scratch + w;
    for (int32_t j = firstBand; j < endBand; ++j) {
        const uint8_t* rows[4];
        int32_t rowCount = 1;
        if (fourTwoTwo) {
            rows[0] = row(j);
            k.luma(rows[0], w, lumaPlane + static_cast<size_t>(j) * w, c);
        } else {
            for (int32_t y = 2 * j; y < std::min(2 * j + 2, h); ++y) {
                k.luma(row(y), w, lumaPlane + static_cast<size_t>(y) * w, c);
            }
            for (int32_t r = 0; r < 4; ++r) rows[r] = row(2 * j - 1 + r);
            rowCount = 4;
        }
        k.sums(rows, rowCount, w, br, g);
        // The sums carry 4 (across) times 8 (four rows) or 1 (one row).
        k.chroma(br, g, w, uPlane + j * chromaRowBytes, vPlane + j * chromaRowBytes, step, c,
                 fourTwoTwo ? 15 + 2 : 15 + 5);
    }
}
