// Where the client writes a stream: a file it creates, or its standard
// output for "-", which then stays open for whatever else is written to it.
#pragma once

#include <cstdio>
#include <string>

#include "client/outputs/output_error.h"

// Opens path for writing in binary mode, or standard output (in binary mode)
// for "-"; null when the file cannot be created.
std::FILE* openOutput(const std::string& path, bool* isStdout);
// Writes bytes in pieces of at most outputPieceBytes; false when a piece is
// not written whole. A pipe of Wine's moves 64 KiB writes about twice as fast
// as writes of a whole frame (docs/performance.md); files and the pipes of
// Windows take them as fast.
bool writeOutput(std::FILE* file, const void* data, size_t bytes);
constexpr size_t outputPieceBytes = 64 * 1024;
// Closes a file from openOutput, or flushes standard output; false on an
// error of the last writes.
bool closeOutput(std::FILE* file, bool isStdout);
// outputErrorNow() for an output that may be a pipe: a write into a pipe
// whose reader has gone is EPIPE, also where the run-time calls it EINVAL
// (Wine's maps the system's "pipe closed" so).
int streamErrorNow();
