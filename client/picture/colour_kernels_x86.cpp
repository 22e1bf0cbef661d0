// The SSE2 and AVX2 row kernels. Each does in 32-bit lanes what the plain
// kernels do per pixel: a pixel's blue and red, masked out of its BGRA word,
// sit in the two 16-bit halves of a lane, so that one multiply-add gives
// blue * cb + red * cr; green (in a lane of its own) takes a second. The
// same integer steps give the same bytes as the plain kernels; the tails
// they leave go to those.
#include <immintrin.h>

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
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF));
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

__attribute__((target("avx2"))) void sumsAvx2(const uint8_t* const* rows, int32_t rowCount, int32_t width, uint32_t* br,
                                              uint32_t* g) {
    const __m256i brMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i gMask = _mm256_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i blueRed, green;
        if (rowCount == 4) {
            const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + 4 * x));
            const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[1] + 4 * x));
            const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2] + 4 * x));
            const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[3] + 4 * x));
            const __m256i outer = _mm256_add_epi32(_mm256_and_si256(v0, brMask), _mm256_and_si256(v3, brMask));
            const __m256i inner = _mm256_add_epi32(_mm256_and_si256(v1, brMask), _mm256_and_si256(v2, brMask));
            const __m256i outerG = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(v0, 8), gMask),
                                                    _mm256_and_si256(_mm256_srli_epi32(v3, 8), gMask));
            const __m256i innerG = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(v1, 8), gMask),
                                                    _mm256_and_si256(_mm256_srli_epi32(v2, 8), gMask));
            blueRed = _mm256_add_epi32(outer, _mm256_add_epi32(inner, _mm256_slli_epi32(inner, 1)));
            green = _mm256_add_epi32(outerG, _mm256_add_epi32(innerG, _mm256_slli_epi32(innerG, 1)));
        } else {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + 4 * x));
            blueRed = _mm256_and_si256(v, brMask);
            green = _mm256_and_si256(_mm256_srli_epi32(v, 8), gMask);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(br + x), blueRed);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x), green);
    }
    sumsPlain(rows, rowCount, x, width, br, g);
}

// The 1-2-1 sums of 8 chroma samples from 16 pixels' sums at s; carry
// holds the pixel before them (in lane 0) and takes the last odd pixel.
__attribute__((target("avx2"))) inline __m256i across8(const uint32_t* s, __m256i& carry) {
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i a = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), split);
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8)), split);
    const __m256i even = _mm256_permute2x128_si256(a, b, 0x20);
    const __m256i odd = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i shifted = _mm256_permutevar8x32_epi32(odd, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
    const __m256i before = _mm256_blend_epi32(shifted, carry, 0x01);
    carry = _mm256_permutevar8x32_epi32(odd, _mm256_set1_epi32(7));
    return _mm256_add_epi16(_mm256_add_epi16(even, even), _mm256_add_epi16(odd, before));
}

// 8 chroma values of one plane as 16-bit, in order.
__attribute__((target("avx2"))) inline __m128i chromaOf8(__m256i sBR, __m256i sG, __m256i kBR, __m256i kG, __m256i bias,
                                                         __m128i shift) {
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(sBR, kBR), _mm256_madd_epi16(sG, kG));
    const __m256i values = _mm256_sra_epi32(_mm256_add_epi32(s, bias), shift);
    return _mm_packs_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
}

__attribute__((target("avx2"))) void chromaAvx2(const uint32_t* br, const uint32_t* g, int32_t width, uint8_t* u,
                                                uint8_t* v, int32_t step, const ColourCoefficients& c, int32_t shift) {
    const __m256i kU = _mm256_set1_epi32(pair(c.uB, c.uR)), kUG = _mm256_set1_epi32(pair(c.uG, 0));
    const __m256i kV = _mm256_set1_epi32(pair(c.vB, c.vR)), kVG = _mm256_set1_epi32(pair(c.vG, 0));
    const __m256i bias = _mm256_set1_epi32((128 << shift) + (1 << (shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m256i carryBR = _mm256_set1_epi32(static_cast<int32_t>(br[0]));
    __m256i carryG = _mm256_set1_epi32(static_cast<int32_t>(g[0]));
    int32_t i = 0;
    for (; 2 * i + 16 <= width; i += 8) {
        const __m256i sBR = across8(br + 2 * i, carryBR);
        const __m256i sG = across8(g + 2 * i, carryG);
        storeChroma(chromaOf8(sBR, sG, kU, kUG, bias, count), chromaOf8(sBR, sG, kV, kVG, bias, count), u + i * step,
                    v + i * step, step);
    }
    chromaPlain(br, g, i, width, u, v, step, c, shift);
}

}  // namespace

const ColourKernels sse2Kernels{lumaSse2, sumsSse2, chromaSse2};
const ColourKernels avx2Kernels{lumaAvx2, sumsAvx2, chromaAvx2};
