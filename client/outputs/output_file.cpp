#include "client/outputs/output_file.h"

#include <fcntl.h>
#include <io.h>

std::FILE* openOutput(const std::string& path, bool* isStdout) {
    *isStdout = path == "-";
    if (!*isStdout) return std::fopen(path.c_str(), "wb");
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

bool closeOutput(std::FILE* file, bool isStdout) { return isStdout ? std::fflush(file) == 0 : std::fclose(file) == 0; }

std::string cannotWriteText(const std::string& output) { return "cannot write " + output; }
