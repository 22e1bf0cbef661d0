/*
 * Keeps a container stream's file handle together with two failure states. failed_ stops later
 * writes and rewrites, while error_ holds the first error code until the next open. Apart from
 * close, isOpen and error, calls need an open that succeeded.
 */
#include "client/outputs/stream_file.h"

#include "client/outputs/output_file.h"

bool StreamFile::open(const std::string& path) {
    close();
    error_ = 0;
    failed_ = false;
    file_ = openOutput(path, &isStdout_);
    return file_ != nullptr || noteFailure();
}

bool StreamFile::write(const unsigned char* data, size_t bytes) {
    if (failed_) return false;
    if (!writeOutput(file_, data, bytes)) {
        failed_ = true;
        return noteFailure();
    }
    return true;
}

// What is written over has reached the operating system before (the
// stream's end is flushed first), and goes there itself at once.
bool StreamFile::rewrite(uint64_t position, const unsigned char* data, size_t bytes) {
    // The last seek returns to the end, so that the next write appends instead of overwriting what
    // follows the patch.
    if (failed_ || std::fflush(file_) != 0 || _fseeki64(file_, static_cast<__int64>(position), SEEK_SET) != 0 ||
        std::fwrite(data, 1, bytes, file_) != bytes || std::fflush(file_) != 0 || _fseeki64(file_, 0, SEEK_END) != 0) {
        failed_ = true;
        return noteFailure();
    }
    return true;
}

bool StreamFile::flush() { return std::fflush(file_) == 0 || noteFailure(); }

bool StreamFile::close() {
    if (file_ == nullptr) return true;
    // An earlier failed write makes this false even when the closing itself succeeds.
    bool ok = !failed_;
    if (!closeOutput(file_, isStdout_)) ok = noteFailure();
    file_ = nullptr;
    return ok;
}

bool StreamFile::noteFailure() {
    if (error_ == 0) error_ = streamErrorNow();
    return false;
}
