/*
 * Builds progress text from frame counts and times passed in by the caller, and prints nothing
 * itself. The regular and the waiting lines share lastMs_, so either one holds back both for the
 * interval. When rewriting, each text starts with a carriage return and ends without a newline,
 * and shownLength_ carries its length to the next call, until breakLine() or finish() ends the
 * line.
 */
#include "client/pull/progress_line.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int64_t rewriteEveryMs = 200;
constexpr int64_t lineEveryMs = 1000;
constexpr int64_t waitShownAfterMs = 1000;

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string clockText(int64_t seconds) {
    char text[32];
    if (seconds < 0) seconds = 0;
    // Hours appear only from 3600 s on: 3599 gives "59:59", 3723 gives "1:02:03".
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

ProgressLine::ProgressLine(std::string verb, int32_t total, bool rewrite, int64_t startMs)
    : verb_(std::move(verb)), total_(total), rewrite_(rewrite), startMs_(startMs), lastMs_(startMs) {}

std::string ProgressLine::state(int32_t done, int64_t nowMs) const {
    std::string text = "frame " + std::to_string(done) + " of " + std::to_string(total_);
    const int64_t elapsedMs = nowMs - startMs_;
    // Both must be positive: elapsedMs is a divisor here, and a rate of 0 would be one for the
    // time left.
    if (done > 0 && elapsedMs > 0) {
        // The average since the start, not the current speed: 120 frames in 2500 ms give 48.0 fps,
        // and the 130 left of 250 take 2.7 s, shown as "0:03".
        const double fps = done * 1000.0 / static_cast<double>(elapsedMs);
        text += ", " + fixed(fps, 1) + " fps";
        // Rounded up, so that "0:00 left" means done.
        const double left = (total_ - done) / fps;
        if (total_ >= done) text += ", " + clockText(static_cast<int64_t>(std::ceil(left))) + " left";
    }
    return text;
}

std::string ProgressLine::rewritten(const std::string& line) {
    // Spaces cover whatever of a longer line before is still there.
    std::string text = "\r" + line;
    if (line.size() < shownLength_) text.append(shownLength_ - line.size(), ' ');
    // Counted without the padding, as those cells are blank already.
    shownLength_ = line.size();
    return text;
}

std::string ProgressLine::update(int32_t done, int64_t nowMs) {
    // A call held back leaves lastMs_ alone, so frequent calls can't postpone the next line. As
    // lastMs_ begins at startMs_, the first line waits a full interval too.
    if (nowMs - lastMs_ < (rewrite_ ? rewriteEveryMs : lineEveryMs)) return std::string();
    lastMs_ = nowMs;
    const std::string line = verb_ + ": " + state(done, nowMs);
    return rewrite_ ? rewritten(line) : line + "\n";
}

std::string ProgressLine::waiting(int32_t frame, int64_t waitedMs, const std::string& what, int64_t nowMs) {
    if (waitedMs < waitShownAfterMs) return std::string();
    if (nowMs - lastMs_ < (rewrite_ ? rewriteEveryMs : lineEveryMs)) return std::string();
    lastMs_ = nowMs;
    const std::string line = verb_ + ": frame " + std::to_string(frame) + " of " + std::to_string(total_) +
                             ", waiting " + std::to_string(waitedMs / 1000) + " s for " + what;
    return rewrite_ ? rewritten(line) : line + "\n";
}

std::string ProgressLine::breakLine() {
    if (!rewrite_ || shownLength_ == 0) return std::string();
    // The cursor is now on an empty line: the next text needs no padding, and a second call
    // returns "".
    shownLength_ = 0;
    return "\n";
}

std::string ProgressLine::finish(const std::string& what, int32_t done, int64_t nowMs) {
    const int64_t elapsedMs = nowMs - startMs_;
    std::string line = verb_ + ": " + what + " in " + fixed(elapsedMs / 1000.0, 1) + " s";
    if (done > 0 && elapsedMs > 0) line += ", " + fixed(done * 1000.0 / static_cast<double>(elapsedMs), 1) + " fps";
    if (!rewrite_) return line + "\n";
    return (shownLength_ > 0 ? rewritten(line) : line) + "\n";
}
