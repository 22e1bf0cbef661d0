/*
 * Words an errno value for the user, with phrases of its own for the common causes of a failed
 * output.
 */
#include "client/outputs/output_error.h"

#include <cerrno>
#include <cstring>

// Callers read 0 as "no error", so a failure that left errno at 0 counts as EIO.
int outputErrorNow() { return errno != 0 ? errno : EIO; }

std::string outputErrorText(int error) {
    switch (error) {
        case ENOENT:
            // Creating a file fails so only when a folder of its path is missing.
            return "its folder does not exist";
        case EACCES:
            return "access denied (a folder, a read-only file, or a file another program holds open)";
        case ENOSPC:
            return "the disk is full";
        case EPIPE:
            return "the program reading the pipe has closed it";
        default:
            return std::strerror(error);
    }
}

std::string cannotWriteText(const std::string& output, int error) {
    // ENOSPC on a.nut gives "cannot write a.nut: the disk is full"; error 0 ends after the name.
    return "cannot write " + output + (error != 0 ? ": " + outputErrorText(error) : std::string());
}

std::string binaryOnTerminalText(const std::string& pipeStart, const std::string& option) {
    return "standard output is a terminal, and the stream is binary; pipe it into an encoder or give a file (" +
           pipeStart + " | ffmpeg -i - ..., or " + option + " FILE)";
}
