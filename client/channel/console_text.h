// The client's messages on stderr. The names in them (channels, files) are
// bytes of the system's code page, as the command line gave them; a Windows
// console shows bytes in its own code page, where "vidéo" would come out
// garbled, so on a console the text goes out as UTF-16 (WriteConsoleW).
// A pipe or a file gets the bytes as they are. Main thread only.
#pragma once

#include <cstdio>
#include <string>

// Text in the system's code page (what the command line and the ANSI calls
// give) as UTF-16.
std::wstring wideOf(const std::string& text);

// Writes text to stream (stdout or stderr) and flushes it.
void writeText(std::FILE* stream, const std::string& text);
// printf-style into writeText.
void printText(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
