#include "client/outputs/raw_video_output.h"

#include "client/outputs/output_file.h"

RawVideoOutput::~RawVideoOutput() { close(); }

bool RawVideoOutput::open(const std::string& path) {
    close();
    error_ = 0;
    file_ = openOutput(path, &isStdout_);
    return file_ != nullptr || noteFailure();
}

bool RawVideoOutput::noteFailure() {
    if (error_ == 0) error_ = streamErrorNow();
    return false;
}

bool RawVideoOutput::write(const unsigned char* payload, size_t available, const FrameShape& shape) {
    if (file_ == nullptr) return false;
    packed_.resize(static_cast<size_t>(shape.width) * shape.height * 4);
    packFrame(payload, available, shape, packed_.data());
    return writeOutput(file_, packed_.data(), packed_.size()) || noteFailure();
}

bool RawVideoOutput::writeFrame(const PulledFrame& frame) {
    if (file_ == nullptr) return false;
    if (!frame.hasPicture) return true;
    // Flushed frame by frame, as the stream is: a killed client leaves every
    // whole frame before the one it was writing.
    const std::vector<unsigned char>& picture = frame.outputPicture();
    return (writeOutput(file_, picture.data(), picture.size()) && std::fflush(file_) == 0) ||
           noteFailure();
}

bool RawVideoOutput::close() {
    if (file_ == nullptr) return true;
    const bool ok = closeOutput(file_, isStdout_) || noteFailure();
    file_ = nullptr;
    return ok;
}
