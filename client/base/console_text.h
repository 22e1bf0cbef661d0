// The client's messages on stderr. The names in them (channels, files) are
// bytes of the system's code page, as the command line gave them; a Windows
// console shows bytes in its own code page, where "vidéo" would come out
// garbled, so on a console the text goes out as UTF-16 (WriteConsoleW).
// A pipe or a file gets UTF-8, as encoders and the terminals and scripts on
// the far side of a pipe read it (under Wine, a Unix program's). Main thread
// only.
#pragma once

#include <cstdio>
#include <string>

// Text in the system's code page (what the command line and the ANSI calls
// give) as UTF-16.
std::wstring wideOf(const std::string& text);
// The same text as UTF-8.
std::string utf8Of(const std::string& text);

// Writes text to stream (stdout or stderr) and flushes it.
void writeText(std::FILE* stream, const std::string& text);
// printf-style into writeText.
void printText(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "tarnello-client: " and the text on stderr, after what stdout holds.
void complain(const std::string& text);
