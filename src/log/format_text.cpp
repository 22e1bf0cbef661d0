/*
 * Hands the variable arguments to platform::formatV, capped at the buffer size, and returns the
 * shared buffer.
 */
#include "log/format_text.h"

#include <cstdarg>

#include "platform/platform.h"

namespace {
char formatBuffer[formatBufferSize];
}

const char* formatText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    platform::formatV(formatBuffer, sizeof formatBuffer, format, args);
    va_end(args);
    return formatBuffer;
}
