#include "client/outputs/nut_output.h"

#include "client/outputs/output_file.h"

NutOutput::~NutOutput() { close(); }

bool NutOutput::open(const std::string& path, const ChannelInfo& info, PixelFormat format) {
    close();
    error_ = 0;
    file_ = openOutput(path, &isStdout_);
    if (file_ == nullptr) return noteFailure();
    failed_ = false;
    cutShort_ = false;
    info_ = info;
    writer_.reset(new NutSegmentWriter(info, *this, format));
    return writer_->begin();
}

bool NutOutput::writeFrame(const PulledFrame& frame) {
    if (file_ == nullptr) return false;
    if (cutShort_ || !frame.complete) {
        cutShort_ = true;
        return true;
    }
    // Each whole frame goes to the operating system at once: a client killed
    // later loses none of the frames before, only the one it was writing.
    const std::vector<unsigned char>& picture = frame.outputPicture();
    if (!writer_->writeFrame(frame.number, picture.data(), frame.hasPicture ? picture.size() : 0,
                             info_.frameAudioStart(frame.number), frame.audio.data(), frame.audio.size())) {
        return false;
    }
    return std::fflush(file_) == 0 || noteFailure();
}

bool NutOutput::write(const unsigned char* data, size_t bytes) {
    if (failed_) return false;
    if (!writeOutput(file_, data, bytes)) {
        failed_ = true;
        return noteFailure();
    }
    return true;
}

bool NutOutput::noteFailure() {
    if (error_ == 0) error_ = streamErrorNow();
    return false;
}

bool NutOutput::close() {
    if (file_ == nullptr) return true;
    bool ok = writer_->finish() && !failed_;
    if (!closeOutput(file_, isStdout_)) ok = noteFailure();
    file_ = nullptr;
    writer_.reset();
    return ok;
}
