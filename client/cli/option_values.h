// The values the client's options take, checked as CLI11 parses them, with
// the messages the client has always given.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

// text as a number from low to high.
bool isNumber(std::string text, int64_t low, int64_t high, int64_t& value);
// A number from low to high; the help shows the range unless it is any 32-bit number.
CLI::Validator numberFrom(int64_t low, int64_t high);
// --count: a 32-bit number, or "frame".
extern const CLI::Validator countValue;
// Frame numbers separated by commas, into out (may be nullptr); false when one is not a number.
bool splitFrameList(const std::string& text, std::vector<int32_t>* out);
// --list: frame numbers separated by commas.
extern const CLI::Validator frameListValue;
// The word of the library's "NAME: text" messages put back as "NAME text".
std::string optionMessage(const std::string& what);
