#include "client/outputs/nut_output.h"

NutOutput::~NutOutput() { close(); }

bool NutOutput::open(const std::string& path, const ChannelInfo& info, PixelFormat format) {
    close();
    if (!file_.open(path)) return false;
    cutShort_ = false;
    info_ = info;
    writer_.reset(new NutSegmentWriter(info, *this, format));
    return writer_->begin();
}

bool NutOutput::writeFrame(const PulledFrame& frame) {
    return file_.isOpen() && writeWholeFrame(*writer_, file_, info_, frame, cutShort_);
}

bool NutOutput::write(const unsigned char* data, size_t bytes) { return file_.write(data, bytes); }

bool NutOutput::close() {
    if (!file_.isOpen()) return true;
    const bool finished = writer_->finish();
    const bool closed = file_.close();
    writer_.reset();
    return finished && closed;
}
