// The progress of a pull or a verify on stderr: frames done of the total,
// frames per second and the time left. On a terminal one line rewrites
// itself a few times a second; otherwise (a log, a pipe) a plain line comes
// once a second. Pure text: the caller gives the time and prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ProgressLine {
public:
    // verb leads every line ("pull"); rewrite: stderr is a terminal.
    ProgressLine(std::string verb, int32_t total, bool rewrite, int64_t startMs);

    // The text to print after `done` frames at nowMs, or "" for nothing yet.
    std::string update(int32_t done, int64_t nowMs);
    // The last line, with the totals; `what` names them ("done, 250 frames
    // and 480000 samples"). On a terminal it replaces the rewritten line.
    std::string finish(const std::string& what, int32_t done, int64_t nowMs);

    // The text to print while frame `frame` (0-based: frames before it are
    // done) has been waited for waitedMs, or "" for nothing yet: "frame 120
    // of 250, waiting 35 s for the editor to render it", where `what` is
    // "the editor to render it". Nothing in the first second of a wait.
    std::string waiting(int32_t frame, int64_t waitedMs, const std::string& what, int64_t nowMs);
    // Ends a rewritten line on the terminal, so that a message can follow on
    // a line of its own: "\n", or "" when none is shown.
    std::string breakLine();

    // "frame 120 of 250, 48.0 fps, 0:03 left" (no rate before a frame is done).
    std::string state(int32_t done, int64_t nowMs) const;

private:
    std::string rewritten(const std::string& line);

    std::string verb_;
    int32_t total_;
    bool rewrite_;
    int64_t startMs_;
    int64_t lastMs_;
    size_t shownLength_ = 0;  // of the line now on the terminal
};

// "0:07", "12:30", "1:02:03".
std::string clockText(int64_t seconds);
