// The speeds of the benchmark runs as the dialog shows them: the elapsed wall
// time of a run, its speed in tenths (frames per second, or times real time)
// and the "whole,tenth" text of the result boxes. Plain functions, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Milliseconds from one wall-clock reading (seconds and 0..999 ms) to a later
// one. Computed in 64 bits and held at the 32-bit bounds, so a clock that
// jumps by years cannot overflow.
int32_t elapsedMilliseconds(int32_t startSeconds, int32_t startMs, int32_t endSeconds, int32_t endMs);

// Frames per second in tenths, counting the elapsed time in whole tenths of a
// second: framesRead * 100 / (elapsedMs / 100). Empty when the run took less
// than 100 ms (or the clock went backwards): there is no whole tenth to divide by.
std::optional<int32_t> videoSpeedTenths(int32_t framesRead, int32_t elapsedMs);

// Times real time in tenths: audioMs * 10 / elapsedMs. Empty when the run
// took no measurable time (0 ms or less).
std::optional<int32_t> audioSpeedTenths(int32_t audioMs, int32_t elapsedMs);

// "25,0": the whole part, a comma whatever the locale, the tenth; truncated.
// A run too short to measure shows "-".
std::string speedText(std::optional<int32_t> tenths);
