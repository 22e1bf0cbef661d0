/*
 * Turns two wall-clock readings into elapsed milliseconds, those into a speed in tenths, and the
 * speed into display text. An empty optional carries "too short to measure" through to the text.
 * Intermediates are 64-bit and are clamped before they narrow.
 */
#include "benchmark/benchmark_speed.h"

#include <cstdio>
#include <limits>

namespace {

int32_t clamp32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t elapsedMilliseconds(int32_t startSeconds, int32_t startMs, int32_t endSeconds, int32_t endMs) {
    return clamp32((int64_t{endSeconds} - startSeconds) * 1000 - startMs + endMs);
}

std::optional<int32_t> videoSpeedTenths(int32_t framesRead, int32_t elapsedMs) {
    // Dividing first drops up to 99 ms: 50 frames in 1990 ms count as 19 tenths, so 5000 / 19 =
    // 263, shown as "26,3".
    int32_t tenthsOfSecond = elapsedMs / 100;
    if (tenthsOfSecond <= 0) return std::nullopt;
    return clamp32(int64_t{framesRead} * 100 / tenthsOfSecond);
}

std::optional<int32_t> audioSpeedTenths(int32_t audioMs, int32_t elapsedMs) {
    if (elapsedMs <= 0) return std::nullopt;
    return clamp32(int64_t{audioMs} * 10 / elapsedMs);
}

std::string speedText(std::optional<int32_t> tenths) {
    if (!tenths) return "-";
    // The sign goes in front once, so -25 reads "-2,5" and not "-2,-5".
    int64_t q = *tenths;
    const char* sign = q < 0 ? "-" : "";
    // Negated in 64 bits because the lowest int32_t has no positive 32-bit counterpart.
    if (q < 0) q = -q;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld,%lld", sign, static_cast<long long>(q / 10),
                  static_cast<long long>(q % 10));
    return text;
}
