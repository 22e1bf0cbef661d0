/*
 * Words and writes the stderr lines of a segment walk, flushing each progress line as it is
 * written.
 */
#include "client/commands/walk_progress.h"

#include <io.h>

#include <cstdio>

#include "client/base/console_text.h"
#include "client/base/exit_codes.h"

void showProgress(const std::string& line) {
    if (line.empty()) return;
    writeText(stderr, line);
    std::fflush(stderr);
}

std::string endText(int code, bool complete) {
    if (complete) return "done, ";
    return code == exitStopped ? "stopped by the user after " : "stopped after ";
}

ProgressLine progressOf(const char* verb, const ChannelInfo& info, WalkRange range) {
    // Both ends count: 10 to 19 gives 19 - 10 + 1 = 10 frames. A negative last means the whole
    // segment.
    const int32_t total = range.last >= 0 ? range.last - range.first + 1 : info.frameCount;
    return ProgressLine(verb, total, _isatty(_fileno(stderr)) != 0, nowMs());
}
