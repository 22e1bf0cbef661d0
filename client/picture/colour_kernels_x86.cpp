// The SSE2 and AVX2 row kernels. Each does in 32-bit lanes what the plain
// kernels do per pixel: a pixel's blue and red, masked out of its BGRA word
// (with AVX2 also weighted by a multiply-add of its bytes), sit in the two
// 16-bit halves of a lane, so that one multiply-add gives blue * cb + red *
// cr; green (in a lane of its own) takes a second. The same integer steps
// give the same bytes as the plain kernels; the tails they leave go to
// those.
#include <immintrin.h>

#include <algorithm>

#include "client/picture/colour_kernels.h"

namespace {

int32_t pair(int16_t low, int16_t high) {
    return static_cast<int32_t>(static_cast<uint16_t>(low) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

// ---- SSE2: 4 pixels a vector ----

__attribute__((target("sse2"))) inline __m128i lumaOf4(const uint8_t* p, __m128i kBR, __m128i kG, __m128i bias) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i br = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF));
    const __m128i s = _mm_add_epi32(_mm_madd_epi16(br, kBR), _mm_madd_epi16(g, kG));
    return _mm_srai_epi32(_mm_add_epi32(s, bias), 15);
}

__attribute__((target("sse2"))) void lumaSse2(const uint8_t* bgra, int32_t width, uint8_t* y,
                                              const ColourCoefficients& c) {
    const __m128i kBR = _mm_set1_epi32(pair(c.yB, c.yR));
    const __m128i kG = _mm_set1_epi32(pair(c.yG, 0));
    const __m128i bias = _mm_set1_epi32((c.lumaOffset << 15) + (1 << 14));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = bgra + 4 * x;
        const __m128i a = _mm_packs_epi32(lumaOf4(p, kBR, kG, bias), lumaOf4(p + 16, kBR, kG, bias));
        const __m128i b = _mm_packs_epi32(lumaOf4(p + 32, kBR, kG, bias), lumaOf4(p + 48, kBR, kG, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(a, b));
    }
    lumaPlain(bgra, x, width, y, c);
}

__attribute__((target("sse2"))) void sumsSse2(const uint8_t* const* rows, int32_t rowCount, int32_t width, uint32_t* br,
                                              uint32_t* g) {
    const __m128i brMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i gMask = _mm_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i blueRed, green;
        if (rowCount == 4) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + 4 * x));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + 4 * x));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + 4 * x));
            const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + 4 * x));
            const __m128i outer = _mm_add_epi32(_mm_and_si128(v0, brMask), _mm_and_si128(v3, brMask));
            const __m128i inner = _mm_add_epi32(_mm_and_si128(v1, brMask), _mm_and_si128(v2, brMask));
            const __m128i outerG =
                _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(v0, 8), gMask), _mm_and_si128(_mm_srli_epi32(v3, 8), gMask));
            const __m128i innerG =
                _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(v1, 8), gMask), _mm_and_si128(_mm_srli_epi32(v2, 8), gMask));
            // outer + 3 * inner
            blueRed = _mm_add_epi32(outer, _mm_add_epi32(inner, _mm_slli_epi32(inner, 1)));
            green = _mm_add_epi32(outerG, _mm_add_epi32(innerG, _mm_slli_epi32(innerG, 1)));
        } else {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + 4 * x));
            blueRed = _mm_and_si128(v, brMask);
            green = _mm_and_si128(_mm_srli_epi32(v, 8), gMask);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(br + x), blueRed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), green);
    }
    sumsPlain(rows, rowCount, x, width, br, g);
}

// The 1-2-1 sums of 4 chroma samples from 8 pixels' sums at s; carry holds
// in lane 0 the pixel before them and takes the last odd pixel for the next.
__attribute__((target("sse2"))) inline __m128i across4(const uint32_t* s, __m128i& carry) {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)));
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i before = _mm_or_si128(_mm_slli_si128(odd, 4), carry);
    carry = _mm_srli_si128(odd, 12);
    return _mm_add_epi16(_mm_add_epi16(even, even), _mm_add_epi16(odd, before));
}

__attribute__((target("sse2"))) inline __m128i chromaOf4(__m128i sBR, __m128i sG, __m128i kBR, __m128i kG, __m128i bias,
                                                         __m128i shift) {
    const __m128i s = _mm_add_epi32(_mm_madd_epi16(sBR, kBR), _mm_madd_epi16(sG, kG));
    return _mm_sra_epi32(_mm_add_epi32(s, bias), shift);
}

// 8 U and 8 V values (16-bit) out as bytes, planar or interleaved.
__attribute__((target("sse2"))) inline void storeChroma(__m128i u16, __m128i v16, uint8_t* u, uint8_t* v,
                                                        int32_t step) {
    const __m128i bytes = _mm_packus_epi16(u16, v16);
    if (step == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_srli_si128(bytes, 8));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8)));
    }
}

__attribute__((target("sse2"))) void chromaSse2(const uint32_t* br, const uint32_t* g, int32_t width, uint8_t* u,
                                                uint8_t* v, int32_t step, const ColourCoefficients& c, int32_t shift) {
    const __m128i kU = _mm_set1_epi32(pair(c.uB, c.uR)), kUG = _mm_set1_epi32(pair(c.uG, 0));
    const __m128i kV = _mm_set1_epi32(pair(c.vB, c.vR)), kVG = _mm_set1_epi32(pair(c.vG, 0));
    const __m128i bias = _mm_set1_epi32((128 << shift) + (1 << (shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(shift);
    // The pixel before the first is the first itself.
    __m128i carryBR = _mm_cvtsi32_si128(static_cast<int32_t>(br[0]));
    __m128i carryG = _mm_cvtsi32_si128(static_cast<int32_t>(g[0]));
    int32_t i = 0;
    for (; 2 * i + 16 <= width; i += 8) {
        const uint32_t* b = br + 2 * i;
        const uint32_t* gg = g + 2 * i;
        const __m128i sBR0 = across4(b, carryBR), sG0 = across4(gg, carryG);
        const __m128i sBR1 = across4(b + 8, carryBR), sG1 = across4(gg + 8, carryG);
        const __m128i u16 =
            _mm_packs_epi32(chromaOf4(sBR0, sG0, kU, kUG, bias, count), chromaOf4(sBR1, sG1, kU, kUG, bias, count));
        const __m128i v16 =
            _mm_packs_epi32(chromaOf4(sBR0, sG0, kV, kVG, bias, count), chromaOf4(sBR1, sG1, kV, kVG, bias, count));
        storeChroma(u16, v16, u + i * step, v + i * step, step);
    }
    chromaPlain(br, g, i, width, u, v, step, c, shift);
}

// ---- AVX2: 8 pixels a vector ----

__attribute__((target("avx2"))) inline __m256i lumaOf8(const uint8_t* p, __m256i kBR, __m256i kG, __m256i bias) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i br = _mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF));
    // Green alone in the low half: the pixel's bytes times (0, 1, 0, 0).
    const __m256i g = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x00000100));
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(br, kBR), _mm256_madd_epi16(g, kG));
    return _mm256_srai_epi32(_mm256_add_epi32(s, bias), 15);
}

__attribute__((target("avx2"))) void lumaAvx2(const uint8_t* bgra, int32_t width, uint8_t* y,
                                              const ColourCoefficients& c) {
    const __m256i kBR = _mm256_set1_epi32(pair(c.yB, c.yR));
    const __m256i kG = _mm256_set1_epi32(pair(c.yG, 0));
    const __m256i bias = _mm256_set1_epi32((c.lumaOffset << 15) + (1 << 14));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = bgra + 4 * x;
        // packs works within 128-bit halves; the permute puts the 16 values in order.
        __m256i t = _mm256_packs_epi32(lumaOf8(p, kBR, kG, bias), lumaOf8(p + 32, kBR, kG, bias));
        t = _mm256_permute4x64_epi64(t, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), bytes);
    }
    lumaPlain(bgra, x, width, y, c);
}

// Blue and red of each pixel into the 16-bit halves of its lane, or its
// green into the low half, times a row's weight: one multiply-add of the
// pixel's bytes with (w, 0, w, 0) or (0, w, 0, 0).
__attribute__((target("avx2"))) inline __m256i weighted(__m256i pixels, __m256i byteWeights) {
    return _mm256_maddubs_epi16(pixels, byteWeights);
}

// 8 pixels of a row from pixel x on.
__attribute__((target("avx2"))) inline __m256i pixelsAt(const uint8_t* row, int32_t x) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x));
}

__attribute__((target("avx2"))) void sumsAvx2(const uint8_t* const* rows, int32_t rowCount, int32_t width, uint32_t* br,
                                              uint32_t* g) {
    const __m256i outerBR = _mm256_set1_epi32(0x00010001), innerBR = _mm256_set1_epi32(0x00030003);
    const __m256i outerG = _mm256_set1_epi32(0x00000100), innerG = _mm256_set1_epi32(0x00000300);
    // The rows in locals: the stores below may alias anything, the table too.
    const uint8_t* r0 = rows[0];
    const uint8_t* r1 = rowCount == 4 ? rows[1] : r0;
    const uint8_t* r2 = rowCount == 4 ? rows[2] : r0;
    const uint8_t* r3 = rowCount == 4 ? rows[3] : r0;
    int32_t x = 0;
    if (rowCount == 4) {
        for (; x + 8 <= width; x += 8) {
            // Weights 1, 3, 3, 1; the halves hold at most 8 * 255. Each row
            // is loaded twice rather than kept: the registers are few.
            const __m256i blueRed = _mm256_add_epi16(
                _mm256_add_epi16(weighted(pixelsAt(r0, x), outerBR), weighted(pixelsAt(r3, x), outerBR)),
                _mm256_add_epi16(weighted(pixelsAt(r1, x), innerBR), weighted(pixelsAt(r2, x), innerBR)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(br + x), blueRed);
            const __m256i green = _mm256_add_epi16(
                _mm256_add_epi16(weighted(pixelsAt(r0, x), outerG), weighted(pixelsAt(r3, x), outerG)),
                _mm256_add_epi16(weighted(pixelsAt(r1, x), innerG), weighted(pixelsAt(r2, x), innerG)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x), green);
        }
    } else {
        for (; x + 8 <= width; x += 8) {
            const __m256i v = pixelsAt(r0, x);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(br + x), weighted(v, outerBR));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x), weighted(v, outerG));
        }
    }
    sumsPlain(rows, rowCount, x, width, br, g);
}

// The 1-2-1 sums around 8 pixels' sums from s on (s[-1] to s[8] are read).
__attribute__((target("avx2"))) inline __m256i around8(const uint32_t* s) {
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 1));
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
    return _mm256_add_epi16(_mm256_add_epi16(at, at), _mm256_add_epi16(before, after));
}

// The 1-2-1 sums of 8 chroma samples, those at the even pixels of the 16
// from s on, taken from unaligned loads rather than moved across lanes:
// chroma samples 0, 1, 4, 5 in the low half, 2, 3, 6, 7 in the high one.
__attribute__((target("avx2"))) inline __m256i evenSums8(const uint32_t* s) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(around8(s)), _mm256_castsi256_ps(around8(s + 8)),
                                                 _MM_SHUFFLE(2, 0, 2, 0)));
}

// 8 chroma values of one plane, 32-bit, in evenSums8's order.
__attribute__((target("avx2"))) inline __m256i chromaOf8(__m256i sBR, __m256i sG, __m256i kBR, __m256i kG, __m256i bias,
                                                         __m128i shift) {
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(sBR, kBR), _mm256_madd_epi16(sG, kG));
    return _mm256_sra_epi32(_mm256_add_epi32(s, bias), shift);
}

__attribute__((target("avx2"))) void chromaAvx2(const uint32_t* br, const uint32_t* g, int32_t width, uint8_t* u,
                                                uint8_t* v, int32_t step, const ColourCoefficients& c, int32_t shift) {
    const __m256i kU = _mm256_set1_epi32(pair(c.uB, c.uR)), kUG = _mm256_set1_epi32(pair(c.uG, 0));
    const __m256i kV = _mm256_set1_epi32(pair(c.vB, c.vR)), kVG = _mm256_set1_epi32(pair(c.vG, 0));
    const __m256i bias = _mm256_set1_epi32((128 << shift) + (1 << (shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(shift);
    // U 0-7 then V 0-7 from the packed halves (U 0 1 4 5, V 0 1 4 5 | U 2 3 6 7, V 2 3 6 7).
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // The first 8 samples read the pixel before the first and the last ones
    // the pixel after the last, which the plain kernel takes from the edge:
    // the vector loop starts at sample 8 and leaves every sample that would
    // read past the end.
    chromaPlain(br, g, 0, std::min(width, 16), u, v, step, c, shift);
    int32_t i = 8;
    for (; 2 * i + 16 < width; i += 8) {
        const __m256i sBR = evenSums8(br + 2 * i);
        const __m256i sG = evenSums8(g + 2 * i);
        const __m256i uv = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi32(chromaOf8(sBR, sG, kU, kUG, bias, count), chromaOf8(sBR, sG, kV, kVG, bias, count)),
            order);
        storeChroma(_mm256_castsi256_si128(uv), _mm256_extracti128_si256(uv, 1), u + i * step, v + i * step, step);
    }
    if (2 * i < width) chromaPlain(br, g, i, width, u, v, step, c, shift);
}

}  // namespace

const ColourKernels sse2Kernels{lumaSse2, sumsSse2, chromaSse2};
const ColourKernels avx2Kernels{lumaAvx2, sumsAvx2, chromaAvx2};
