// A 64-bit seek of a C stream, for files past 2 GiB (the run-time's fseek
// takes a long, which is 32 bits on both of our targets). Used by the WAV
// writers of the plug-in and the client. Any thread; one thread per file.
#pragma once

#include <cstdint>
#include <cstdio>

// Moves the file's position to offset bytes from its start; true on success.
bool seekFile64(std::FILE* file, int64_t offset);
