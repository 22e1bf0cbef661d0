#include "stream_output.h"

#include <fcntl.h>
#include <io.h>

StreamOutput::~StreamOutput() { close(); }

bool StreamOutput::open(const std::string& path, const StreamInfo& info) {
    close();
    if (path == "-") {
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
        file_ = stdout;
        isStdout_ = true;
    } else {
        file_ = std::fopen(path.c_str(), "wb");
        isStdout_ = false;
    }
    if (file_ == nullptr) return false;
    failed_ = false;
    cutShort_ = false;
    info_ = info;
    stream_.reset(new SegmentStream(info, *this));
    return stream_->begin();
}

bool StreamOutput::writeFrame(const PulledFrame& frame) {
    if (file_ == nullptr) return false;
    if (cutShort_ || !frame.complete) {
        cutShort_ = true;
        return true;
    }
    return stream_->writeFrame(frame.number, frame.picture.data(), frame.hasPicture ? frame.picture.size() : 0,
                               info_.frameAudioStart(frame.number), frame.audio.data(), frame.audio.size());
}

bool StreamOutput::write(const unsigned char* data, size_t bytes) {
    if (failed_ || std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
    return !failed_;
}

bool StreamOutput::close() {
    if (file_ == nullptr) return true;
    bool ok = stream_->finish() && !failed_;
    ok = (isStdout_ ? std::fflush(file_) == 0 : std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    stream_.reset();
    return ok;
}
