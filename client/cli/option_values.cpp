/*
 * Checks the text of option values for CLI11, where an empty string from a validator means
 * accepted and any other string is the message. The number checks go through isNumber, and the
 * list check through splitFrameList, which also does the real splitting later.
 */
#include "client/cli/option_values.h"

#include <climits>

// Both bounds are included. value is meaningful only when the result is true.
bool isNumber(std::string text, int64_t low, int64_t high, int64_t& value) {
    return CLI::Range(low, high)(text).empty() && CLI::detail::lexical_cast(text, value);
}

// The library's range check, with the message the client has always given.
CLI::Validator numberFrom(int64_t low, int64_t high) {
    // The bounds are captured by value because the validator outlives this call.
    return CLI::Validator(
        [low, high](std::string& text) {
            // Needed for the call only; the library converts the text into the option's field
            // itself.
            int64_t n = 0;
            if (isNumber(text, low, high, n)) return std::string();
            return "needs a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text;
        },
        // Any 32-bit number needs no range in the help.
        low == INT32_MIN ? std::string() : "[" + std::to_string(low) + ".." + std::to_string(high) + "]");
}

const CLI::Validator countValue(
    [](std::string& text) {
        int64_t n = 0;
        if (text == "frame" || isNumber(text, INT32_MIN, INT32_MAX, n)) return std::string();
        return "needs a number from " + std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX) +
               " or frame, not " + text;
    },
    "");

// Keeps order and repeats: "3,1,3" gives 3, 1, 3. On false, out may already hold the numbers
// before the bad piece, as 3 for "3,x".
bool splitFrameList(const std::string& text, std::vector<int32_t>* out) {
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        int64_t n = 0;
        if (!isNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), INT32_MIN,
                      INT32_MAX, n)) {
            return false;
        }
        if (out != nullptr) out->push_back(static_cast<int32_t>(n));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

const CLI::Validator frameListValue(
    [](std::string& text) {
        return splitFrameList(text, nullptr) ? std::string() : "needs frame numbers separated by commas, not " + text;
    },
    "");

// The word of the library's "NAME: text" messages put back as "NAME text".
std::string optionMessage(const std::string& what) {
    // Only the first ": " loses its colon, so a later one in the message stays.
    std::string text = what;
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) text.erase(colon, 1);
    return text;
}
