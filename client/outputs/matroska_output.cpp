#include "client/outputs/matroska_output.h"

#include "client/outputs/output_file.h"
#include "version.h"

MatroskaOutput::~MatroskaOutput() { close(); }

bool MatroskaOutput::open(const std::string& path, const ChannelInfo& info, const StreamPictures& pictures) {
    close();
    error_ = 0;
    file_ = openOutput(path, &isStdout_);
    if (file_ == nullptr) return noteFailure();
    failed_ = false;
    cutShort_ = false;
    info_ = info;
    writer_.reset(new MatroskaSegmentWriter(info, *this, isStdout_ ? MatroskaLayout::live : MatroskaLayout::indexed,
                                            pictures, std::string("tarnello-client ") + TARNELLO_VERSION));
    return writer_->begin();
}

bool MatroskaOutput::writeFrame(const PulledFrame& frame) {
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

bool MatroskaOutput::write(const unsigned char* data, size_t bytes) {
    if (failed_) return false;
    if (!writeOutput(file_, data, bytes)) {
        failed_ = true;
        return noteFailure();
    }
    return true;
}

bool MatroskaOutput::noteFailure() {
    if (error_ == 0) error_ = streamErrorNow();
    return false;
}

// What is written over has reached the operating system before (the
// stream's end is flushed first), and goes there itself at once.
bool MatroskaOutput::rewrite(uint64_t position, const unsigned char* data, size_t bytes) {
    if (failed_ || std::fflush(file_) != 0 || _fseeki64(file_, static_cast<__int64>(position), SEEK_SET) != 0 ||
        std::fwrite(data, 1, bytes, file_) != bytes || std::fflush(file_) != 0 || _fseeki64(file_, 0, SEEK_END) != 0) {
        failed_ = true;
        return noteFailure();
    }
    return true;
}

bool MatroskaOutput::close() {
    if (file_ == nullptr) return true;
    bool ok = writer_->finish() && !failed_;
    if (!closeOutput(file_, isStdout_)) ok = noteFailure();
    file_ = nullptr;
    writer_.reset();
    return ok;
}
