/*
 * Turns frame counts into sample counts in 64-bit integers. Both forms divide through
 * divideOrZero, but samplesInFrames lets its product wrap and keeps the low 32 bits, while
 * samplesInFramesWide holds an overflowing product at a bound before dividing.
 */
#include "common/wire_arithmetic.h"

#include <limits>

int64_t divideOrZero(int64_t numerator, int64_t denominator) {
    if (denominator == 0) return 0;
    // Negating as unsigned avoids signed overflow; INT64_MIN comes back as itself.
    if (denominator == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(numerator));
    return numerator / denominator;
}

int32_t samplesInFrames(int32_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale) {
    int64_t product = int64_t{timebaseScale} * int64_t{audioRate};
    // Unsigned, so that overflow wraps instead of being undefined. 100 frames at 48000 Hz and
    // 30000/1001 give 4804800000 / 30000 = 160160.
    uint64_t wide = static_cast<uint64_t>(product) * static_cast<uint64_t>(int64_t{frames});
    return static_cast<int32_t>(divideOrZero(static_cast<int64_t>(wide), timebaseRate));
}

// Results that do not fit 32 bits are held at the nearest bound rather than
// wrapped, so that an absurd record gives an absurd but ordered value.
int32_t saturateToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t samplesInFramesWide(int64_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale) {
    const int64_t perFrame = int64_t{timebaseScale} * int64_t{audioRate};
    int64_t product = 0;
    if (__builtin_mul_overflow(perFrame, frames, &product)) {
        // A product that overflows has no zero factor, so the two signs alone decide the bound.
        const bool negative = (perFrame < 0) != (frames < 0);
        product = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return divideOrZero(product, timebaseRate);
}
