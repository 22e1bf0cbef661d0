// The channel's arithmetic, the same on both ends: the audio samples of a
// number of frames at the timebase the info reply announces, and the
// truncating division and 32-bit bounds the counts are formed with. Used by
// the plug-in, which serves the counts, and the client, which checks them.
// Pure functions; any thread.
#pragma once

#include <cstdint>

// Truncating division that never faults: a zero divisor gives 0 (a format
// without audio or without a timebase has no samples and no frames), and the
// one overflowing quotient, INT64_MIN / -1, wraps as two's complement would.
int64_t divideOrZero(int64_t numerator, int64_t denominator);

// Audio samples in a number of frames: frames x audioRate x timebaseScale
// formed as a full 64-bit product, divided by timebaseRate (0 for a rate of
// 0), the low 32 bits of the quotient kept, as the wire's sample counts have
// always been computed.
int32_t samplesInFrames(int32_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale);
// The same count without the 32-bit cut, for sample numbers past 2^31 - 1
// (at 48 kHz the audio of about 12 h 26 min): exact while the product fits
// 64 bits, which it does for any frame count a 32-bit timeline has at any
// real rate; an absurd product is held at the 64-bit bound.
int64_t samplesInFramesWide(int64_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale);
// A count held at the nearest bound of the signed 32-bit fields.
int32_t saturateToInt32(int64_t value);
