#include "client/outputs/output_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

std::FILE* openOutput(const std::string& path, bool* isStdout) {
    *isStdout = path == "-";
    if (!*isStdout) return std::fopen(path.c_str(), "wb");
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

bool writeOutput(std::FILE* file, const void* data, size_t bytes) {
    const auto* at = static_cast<const unsigned char*>(data);
    for (size_t done = 0; done < bytes;) {
        const size_t piece = bytes - done < outputPieceBytes ? bytes - done : outputPieceBytes;
        if (std::fwrite(at + done, 1, piece, file) != piece) return false;
        done += piece;
    }
    return true;
}

bool closeOutput(std::FILE* file, bool isStdout) { return isStdout ? std::fflush(file) == 0 : std::fclose(file) == 0; }

int streamErrorNow() {
    const int error = outputErrorNow();
    // ERROR_BROKEN_PIPE, ERROR_NO_DATA: the system's error of the failed write.
    const unsigned long system = _doserrno;
    return error == EINVAL && (system == 109 || system == 232) ? EPIPE : error;
}
