// printf-style formatting into one process-wide 1024-byte buffer, with the
// rules of wvsprintfA (integers, characters, strings; no floating point).
// The result is valid until the next call; host thread only.
#pragma once

#include <cstddef>

constexpr std::size_t formatBufferSize = 1024;

const char* formatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
