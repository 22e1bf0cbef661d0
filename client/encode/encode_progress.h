// The encode's one progress line on stderr: frames done of the total,
// frames per second, elapsed, time left, and with several workers how many
// are busy. On a terminal it rewrites itself; in a log a plain line comes
// every few seconds. Pure text: the caller gives the time and prints.
#pragma once

#include <cstdint>
#include <string>

class EncodeProgress {
public:
    EncodeProgress(int32_t total, int32_t workers, bool rewrite, int64_t startMs);

    // The text to print now, or "" for nothing yet.
    std::string update(int32_t done, int32_t busy, int64_t nowMs);
    // Ends a rewritten line, so that a message can follow: "\n" or "".
    std::string breakLine();
    // "encode: frame 120 of 250, 48.0 fps, 0:05 elapsed, 0:03 left, 3 of 4 workers busy".
    std::string state(int32_t done, int32_t busy, int64_t nowMs) const;

private:
    int32_t total_;
    int32_t workers_;
    bool rewrite_;
    int64_t startMs_;
    int64_t lastMs_;
    size_t shown_ = 0;
};
