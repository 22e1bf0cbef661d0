// What the walking commands share on stderr: the progress line, shown at
// once, and the totals line's words.
#pragma once

#include <cstdint>
#include <string>

#include "client/channel/channel_info.h"
#include "client/pull/progress_line.h"
#include "client/pull/segment_walk.h"

// A progress line goes out at once: stderr on a pipe or in a file is
// buffered, and a log that shows the line a few kilobytes late would say
// nothing of a wait in progress.
void showProgress(const std::string& line);

// The totals line's words for how the walk ended.
std::string endText(int code, bool complete);

// The progress line of a walk over range of a segment, rewritten in place
// when stderr is a console.
ProgressLine progressOf(const char* verb, const ChannelInfo& info, WalkRange range);
