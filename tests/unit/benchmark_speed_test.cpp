// The result boxes of the benchmark dialog: elapsed wall time, truncated
// tenths, the comma, and runs too short to divide by.
#include <gtest/gtest.h>

#include <climits>

#include "benchmark/benchmark_speed.h"

namespace {

TEST(BenchmarkSpeed, ElapsedMillisecondsAcrossSeconds) {
    EXPECT_EQ(elapsedMilliseconds(100, 900, 102, 100), 1200);
    EXPECT_EQ(elapsedMilliseconds(100, 250, 100, 250), 0);
    EXPECT_EQ(elapsedMilliseconds(100, 0, 99, 999), -1);
    // A clock that jumps by decades holds at the bound instead of wrapping.
    EXPECT_EQ(elapsedMilliseconds(0, 0, INT_MAX, 0), INT_MAX);
    EXPECT_EQ(elapsedMilliseconds(INT_MAX, 0, 0, 0), INT_MIN);
}

TEST(BenchmarkSpeed, VideoTextsTruncateToWholeTenthsOfASecond) {
    struct Row {
        int32_t frames, elapsedMs;
        const char* text;
    } rows[] = {
        {250, 10000, "25,0"},
        {50, 1999, "26,3"},  // 5000 / 19
        {3, 120, "30,0"},    // one whole tenth of a second
        {0, 5000, "0,0"},
        {1, 3000, "0,3"},
        {250, 99, "-"},                 // under 100 ms: no whole tenth to divide by
        {0, 0, "-"},                    // an empty range in no time
        {10, -500, "-"},                // the clock went backwards
        {INT_MAX, 100, "214748364,7"},  // held at the 32-bit bound
    };
    for (const Row& r : rows) {
        EXPECT_EQ(speedText(videoSpeedTenths(r.frames, r.elapsedMs)), r.text)
            << r.frames << " frames in " << r.elapsedMs << " ms";
    }
}

TEST(BenchmarkSpeed, AudioTextsInTimesRealTime) {
    struct Row {
        int32_t audioMs, elapsedMs;
        const char* text;
    } rows[] = {
        {10000, 2000, "5,0"},  // 441000 samples at 44100 Hz read in 2 s
        {25025, 4000, "6,2"},  // truncated, not rounded
        {0, 1, "0,0"},         // a host that delivers 0 bytes
        {10000, 1, "10000,0"}, {10000, 0, "-"},
        {10000, -3, "-"},      {-250, 100, "-2,5"},  // a host that reports negative byte counts
    };
    for (const Row& r : rows) {
        EXPECT_EQ(speedText(audioSpeedTenths(r.audioMs, r.elapsedMs)), r.text)
            << r.audioMs << " ms of audio in " << r.elapsedMs << " ms";
    }
}

}  // namespace
