#include "serving/frame_checksum.h"

#include <immintrin.h>

#include "settings/weighted_checksum.h"

// Value k of the frame (k = 3p + c for channel c of pixel p) has the weight
// (k mod 65536) + 1. A run of whole pixels whose values all lie in one period
// of 65536 weights, starting at value k0 with offset o = k0 mod 65536, adds
//     (o + 1) * sum(v) + sum(v * (k - k0))
// so a kernel only has to return the plain sum and the sum weighted by the
// position inside the run; the pixel that straddles a period's end is
// added value by value.

namespace {

constexpr int32_t valuesPerPixel = 3;
constexpr int64_t weightPeriod = 65536;
constexpr int64_t modulus = 65537;
// The vector kernels ask for the bytes this far ahead: the frame is larger
// than the caches, and the loads alone leave the loop waiting on memory
// (about a fifth faster so on a 1920x1080 frame). The hint is non-temporal:
// the frame is read once, and the host's own data should stay cached for
// its next render (logging on then costs about a tenth less). A prefetch
// past the end of the frame is harmless; it never faults.
constexpr int prefetchAhead = 4096;

struct RunSums {
    uint64_t plain = 0;       // sum of the values
    uint64_t positional = 0;  // sum of value * (3q + c), q the pixel within the run
};

using Kernel = RunSums (*)(const uint8_t* pixels, int32_t count);

void addScalar(const uint8_t* pixels, int32_t from, int32_t to, RunSums& sums) {
    for (int32_t q = from; q < to; ++q) {
        const uint8_t* px = pixels + 4 * q;
        for (int32_t c = 0; c < valuesPerPixel; ++c) {
            sums.plain += px[c];
            sums.positional += static_cast<uint64_t>(px[c]) * static_cast<uint32_t>(3 * q + c);
        }
    }
}

RunSums plainKernel(const uint8_t* pixels, int32_t count) {
    RunSums sums;
    addScalar(pixels, 0, count, sums);
    return sums;
}

// The vector kernels treat pixels in groups of P (4 for SSE2, 8 for AVX2).
// Group t at byte lane 4j + c holds value (3P t + 3j + c): a fixed per-lane
// weight (3j + c, 0 for alpha) multiplied in 32-bit lanes, plus 3P t times
// the group's plain sum. The latter is summed the way Adler-32 does it: s2
// gains the running total s1 before each group is added to s1, so that at
// the end sum(t * s_t) = (groups - 1) * s1 - s2, exact in 64-bit lanes.

// Adds up the lanes of a vector kernel: dot holds the per-lane weighted
// sums, s1 and s2 the running and lagged plain sums of `groups` groups of
// `pixelsPerGroup` pixels each.
template <int DotLanes, int SumLanes>
RunSums fromLanes(const uint32_t (&dot)[DotLanes], const uint64_t (&s1)[SumLanes], const uint64_t (&s2)[SumLanes],
                  int32_t groups, int32_t pixelsPerGroup) {
    RunSums sums;
    uint64_t lagged = 0;
    for (int i = 0; i < SumLanes; ++i) {
        sums.plain += s1[i];
        lagged += s2[i];
    }
    uint64_t groupWeighted = groups > 0 ? static_cast<uint64_t>(groups - 1) * sums.plain - lagged : 0;
    sums.positional = static_cast<uint64_t>(valuesPerPixel * pixelsPerGroup) * groupWeighted;
    for (uint32_t lane : dot) sums.positional += lane;
    return sums;
}

__attribute__((target("sse2"))) RunSums sse2Kernel(const uint8_t* pixels, int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i weightsLow = _mm_setr_epi16(0, 1, 2, 0, 3, 4, 5, 0);
    const __m128i weightsHigh = _mm_setr_epi16(6, 7, 8, 0, 9, 10, 11, 0);
    __m128i dot = zero, s1 = zero, s2 = zero;
    const int32_t groups = count / 4;
    for (int32_t t = 0; t < groups; ++t) {
        _mm_prefetch(reinterpret_cast<const char*>(pixels + 16 * t + prefetchAhead), _MM_HINT_NTA);
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * t));
        dot = _mm_add_epi32(dot, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weightsLow));
        dot = _mm_add_epi32(dot, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weightsHigh));
        s2 = _mm_add_epi64(s2, s1);
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_and_si128(x, colour), zero));
    }
    alignas(16) uint32_t dotLanes[4];
    alignas(16) uint64_t s1Lanes[2], s2Lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(dotLanes), dot);
    _mm_store_si128(reinterpret_cast<__m128i*>(s1Lanes), s1);
    _mm_store_si128(reinterpret_cast<__m128i*>(s2Lanes), s2);
    RunSums sums = fromLanes(dotLanes, s1Lanes, s2Lanes, groups, 4);
    addScalar(pixels, groups * 4, count, sums);
    return sums;
}

__attribute__((target("avx2"))) RunSums avx2Kernel(const uint8_t* pixels, int32_t count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i ones = _mm256_set1_epi16(1);
    // Byte weights 3j + c for the 8 pixels of a group, 0 for alpha; the
    // largest pair sum, 255 * (21 + 22), fits the 16-bit lanes of maddubs.
    const __m256i weights = _mm256_setr_epi8(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0,  //
                                             12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0);
    __m256i dot = zero, s1 = zero, s2 = zero;
    const int32_t groups = count / 8;
    for (int32_t t = 0; t < groups; ++t) {
        _mm_prefetch(reinterpret_cast<const char*>(pixels + 32 * t + prefetchAhead), _MM_HINT_NTA);
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32 * t));
        dot = _mm256_add_epi32(dot, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
        s2 = _mm256_add_epi64(s2, s1);
        s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(_mm256_and_si256(x, colour), zero));
    }
    alignas(32) uint32_t dotLanes[8];
    alignas(32) uint64_t s1Lanes[4], s2Lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(dotLanes), dot);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1Lanes), s1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s2Lanes), s2);
    RunSums sums = fromLanes(dotLanes, s1Lanes, s2Lanes, groups, 8);
    addScalar(pixels, groups * 8, count, sums);
    return sums;
}

Kernel kernelFor(FrameChecksumPath path) {
    switch (path) {
        case FrameChecksumPath::sse2:
            return sse2Kernel;
        case FrameChecksumPath::avx2:
            return avx2Kernel;
        case FrameChecksumPath::plain:
            break;
    }
    return plainKernel;
}

// Above this many pixels the value count no longer fits WeightedChecksum's
// signed 32-bit counter; no payload is that large, but the value stays
// defined by feeding the bytes one by one.
constexpr int32_t largestExactPixelCount = INT32_MAX / valuesPerPixel;

int32_t byteByByte(const uint8_t* pixels, int32_t pixelCount) {
    WeightedChecksum sum;
    for (int32_t p = 0; p < pixelCount; ++p)
        for (int32_t c = 0; c < valuesPerPixel; ++c) sum.add(pixels[4 * p + c]);
    return sum.value();
}

int32_t checksumWith(Kernel kernel, const uint8_t* pixels, int32_t pixelCount) {
    if (pixelCount > largestExactPixelCount) return byteByByte(pixels, pixelCount);
    int64_t sum = 0;  // kept below the modulus
    int32_t p = 0;
    while (p < pixelCount) {
        int64_t offset = (int64_t{valuesPerPixel} * p) % weightPeriod;
        int64_t wholePixels = (weightPeriod - offset) / valuesPerPixel;
        int32_t count = static_cast<int32_t>(wholePixels < pixelCount - p ? wholePixels : int64_t{pixelCount} - p);
        RunSums run = kernel(pixels + int64_t{4} * p, count);
        sum = static_cast<int64_t>(
            (static_cast<uint64_t>(sum) + static_cast<uint64_t>(offset + 1) * run.plain + run.positional) % modulus);
        p += count;
        if (p == pixelCount) break;
        // The next pixel may straddle the end of the period: weight by value.
        for (int32_t c = 0; c < valuesPerPixel; ++c) {
            int64_t weight = (int64_t{valuesPerPixel} * p + c) % weightPeriod + 1;
            sum = (sum + weight * pixels[int64_t{4} * p + c]) % modulus;
        }
        ++p;
    }
    return static_cast<int32_t>(sum);
}

FrameChecksumPath detectFastestPath() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return FrameChecksumPath::avx2;
    if (__builtin_cpu_supports("sse2")) return FrameChecksumPath::sse2;
    return FrameChecksumPath::plain;
}

// Detected when the module loads rather than on first use: a function-local
// static would need the runtime's thread-safe guard, whose lock outlives an
// unload of the plug-in.
const FrameChecksumPath fastestPath = detectFastestPath();

}  // namespace

bool frameChecksumPathRuns(FrameChecksumPath path) { return static_cast<int>(path) <= static_cast<int>(fastestPath); }

int32_t frameChecksumWith(FrameChecksumPath path, const uint8_t* pixels, int32_t pixelCount) {
    return checksumWith(kernelFor(path), pixels, pixelCount);
}

int32_t frameChecksum(const uint8_t* pixels, int32_t pixelCount) {
    return checksumWith(kernelFor(fastestPath), pixels, pixelCount);
}
