/*
 * Words the encode's progress from counts and times that the caller passes in; no clock is read
 * here. update decides whether a line is due and has state word it, and breakLine closes a line
 * that is being rewritten. shown_ links the two as the width still standing on the terminal.
 */
#include "client/encode/encode_progress.h"

#include <cmath>
#include <cstdio>

#include "client/pull/progress_line.h"

namespace {

constexpr int64_t terminalEveryMs = 250;
constexpr int64_t logEveryMs = 5000;

}  // namespace

EncodeProgress::EncodeProgress(int32_t total, int32_t workers, bool rewrite, int64_t startMs)
    : total_(total), workers_(workers), rewrite_(rewrite), startMs_(startMs), lastMs_(startMs) {}

std::string EncodeProgress::state(int32_t done, int32_t busy, int64_t nowMs) const {
    const int64_t elapsedMs = nowMs - startMs_;
    std::string text = "encode: frame " + std::to_string(done) + " of " + std::to_string(total_);
    if (done > 0 && elapsedMs > 0) {
        const double fps = done * 1000.0 / static_cast<double>(elapsedMs);
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", fps);
        text += std::string(", ") + rate + " fps";
    }
    text += ", " + clockText(elapsedMs / 1000) + " elapsed";
    if (done > 0 && elapsedMs > 0 && total_ >= done) {
        // Takes the mean speed so far for the rest: 120 of 250 frames in 5000 ms leave 130 * 5 /
        // 120 = 5.42 s, shown as 6 s.
        const double left = (total_ - done) * static_cast<double>(elapsedMs) / 1000.0 / done;
        text += ", " + clockText(static_cast<int64_t>(std::ceil(left))) + " left";
    }
    if (workers_ > 1) text += ", " + std::to_string(busy) + " of " + std::to_string(workers_) + " workers busy";
    return text;
}

std::string EncodeProgress::update(int32_t done, int32_t busy, int64_t nowMs) {
    // lastMs_ begins as the start time, so the first line waits a full interval too.
    if (nowMs - lastMs_ < (rewrite_ ? terminalEveryMs : logEveryMs)) return "";
    lastMs_ = nowMs;
    const std::string line = state(done, busy, nowMs);
    if (!rewrite_) return line + "\n";
    std::string text = "\r" + line;
    // Blanks cover the tail of a longer earlier line, which "\r" alone would leave standing.
    if (line.size() < shown_) text += std::string(shown_ - line.size(), ' ');
    shown_ = line.size();
    return text;
}

std::string EncodeProgress::breakLine() {
    if (!rewrite_ || shown_ == 0) return "";
    shown_ = 0;
    return "\n";
}
