// The optional diagnostic log c:\LogFile<n>.log of one serving compile.
//
// Owned by the serve loop for the whole compile: constructed first, destroyed
// last. The file is opened and closed around the header, every line and the
// closing block; nothing stays open between requests. Host thread only.
#pragma once

#include <cstdint>
#include <cstdio>

struct DiagLog {
    std::FILE* logFile = nullptr;
    char logName[256] = {};
    uint8_t created = 0;

    // Starts the file at once when logging is on.
    DiagLog();
    // Appends the closing block when the file was created.
    ~DiagLog();
    DiagLog(const DiagLog&) = delete;
    DiagLog& operator=(const DiagLog&) = delete;

    // First call: picks the first free name, warns about old logs, writes the
    // header. Later calls do nothing.
    void ensureOpen();
    // One time-stamped line; the text carries its own newline.
    void writeLine(const char* text);
};
