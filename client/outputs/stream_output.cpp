#include "client/outputs/stream_output.h"

#include "client/outputs/output_file.h"

StreamOutput::~StreamOutput() { close(); }

bool StreamOutput::open(const std::string& path, const StreamInfo& info, PixelFormat format) {
    close();
    file_ = openOutput(path, &isStdout_);
    if (file_ == nullptr) return false;
    failed_ = false;
    cutShort_ = false;
    info_ = info;
    stream_.reset(new SegmentStream(info, *this, format));
    return stream_->begin();
}

bool StreamOutput::writeFrame(const PulledFrame& frame) {
    if (file_ == nullptr) return false;
    if (cutShort_ || !frame.complete) {
        cutShort_ = true;
        return true;
    }
    // Each whole frame goes to the operating system at once: a client killed
    // later loses none of the frames before, only the one it was writing.
    const std::vector<unsigned char>& picture = frame.outputPicture();
    return stream_->writeFrame(frame.number, picture.data(), frame.hasPicture ? picture.size() : 0,
                               info_.frameAudioStart(frame.number), frame.audio.data(), frame.audio.size()) &&
           std::fflush(file_) == 0;
}

bool StreamOutput::write(const unsigned char* data, size_t bytes) {
    if (failed_ || std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
    return !failed_;
}

bool StreamOutput::close() {
    if (file_ == nullptr) return true;
    bool ok = stream_->finish() && !failed_;
    ok = closeOutput(file_, isStdout_) && ok;
    file_ = nullptr;
    stream_.reset();
    return ok;
}
