/*
 * Passes pulled frames from the caller's thread to one writer thread through a fixed set of
 * buffers. A buffer goes from free_ to filling_, then to full_, and back to free_ once the sinks
 * have had it. monitor_ guards these moves, while the copying of pictures and the sinks' writes
 * run outside the lock. After a failed write frameToFill() gives out no new buffer, and frames
 * still queued go round unwritten.
 */
#include "client/pull/frame_writer.h"

#include <chrono>

namespace {

int64_t micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether every row of the frame lies within the bytes given.
bool holdsEveryRow(const FrameShape& s, size_t available) {
    const int64_t row = int64_t{s.width} * 4;
    if (s.width <= 0 || s.height <= 0 || s.rowBytes < row) return false;
    // The last row needs only its pixels, not its padding: width 2, height 3 and rowBytes 12 need
    // 2 * 12 + 8 = 32 bytes, not 36.
    const int64_t end = int64_t{s.height - 1} * s.rowBytes + row;
    return static_cast<uint64_t>(end) <= available;
}

}  // namespace

FrameWriter::FrameWriter(std::vector<FrameSink*> sinks, size_t buffers, PictureConverter* converter)
    : sinks_(std::move(sinks)), converter_(converter), buffers_(buffers < 2 ? 2 : buffers) {
    for (PulledFrame& frame : buffers_) free_.push_back(&frame);
    thread_ = std::thread([this] { run(); });
}

FrameWriter::~FrameWriter() { finish(); }

PulledFrame* FrameWriter::frameToFill() {
    Monitor::Hold hold(monitor_);
    // Until submit() further calls return the same buffer, uncleared, so a frame's picture and
    // audio gather in one place.
    if (filling_ == nullptr) {
        if (free_.empty() && !failed_) {
            const int64_t start = micros();
            monitor_.waitUntil([this] { return !free_.empty() || failed_; });
            bufferWait_ += micros() - start;
        }
        if (failed_) return nullptr;
        filling_ = free_.front();
        free_.pop_front();
        filling_->clear();
    }
    return filling_;
}

void FrameWriter::takePicture(const unsigned char* pixels, size_t available, const FrameShape& shape) {
    PulledFrame* f = filling_;  // the puller's alone until submitted
    if (f == nullptr) return;
    f->hasPicture = true;
    if (converter_ == nullptr) {
        f->picture.resize(static_cast<size_t>(shape.width) * shape.height * 4);
        packFrame(pixels, available, shape, f->picture.data());
        return;
    }
    f->converted.resize(static_cast<size_t>(converter_->layout().frameBytes()));
    if (holdsEveryRow(shape, available)) {
        converter_->convert(pixels, static_cast<size_t>(shape.rowBytes), f->converted.data());
    } else {
        // Rows the payload does not hold are converted as zeros, as they are
        // packed.
        f->picture.resize(static_cast<size_t>(shape.width) * shape.height * 4);
        packFrame(pixels, available, shape, f->picture.data());
        converter_->convert(f->picture.data(), f->converted);
    }
    f->isConverted = true;
    const int64_t now = micros();
    // The wait for a free buffer is taken off, as it is the sinks' time: pictures 20000
    // microseconds apart with 5000 waited count as 15000. The first picture has no interval to
    // give.
    if (lastTaken_ > 0) converter_->keepUpWith(now - lastTaken_ - bufferWait_, writeMicros_.load());
    lastTaken_ = now;
    bufferWait_ = 0;
}

void FrameWriter::submit() {
    {
        Monitor::Hold hold(monitor_);
        if (filling_ == nullptr) return;
        full_.push_back(filling_);
        filling_ = nullptr;
    }
    monitor_.notifyAll();
}

void FrameWriter::run() {
    Monitor::Hold hold(monitor_);
    while (true) {
        monitor_.waitUntil([this] { return !full_.empty() || ending_; });
        // Reached with full_ empty only when ending_ is set, so frames submitted before finish()
        // are still taken.
        if (full_.empty()) break;
        PulledFrame* frame = full_.front();
        full_.pop_front();
        if (!failed_) {
            // The puller fills other buffers meanwhile.
            monitor_.unlock();
            const int64_t start = micros();
            bool ok = true;
            // The call stands before && ok, so a sink that fails does not keep the frame from the
            // others.
            for (FrameSink* sink : sinks_) ok = sink->writeFrame(*frame) && ok;
            writeMicros_ = micros() - start;
            monitor_.lock();
            if (ok) {
                written_++;
            } else {
                failed_ = true;
            }
        }
        free_.push_back(frame);
        monitor_.notifyAll();
    }
}

bool FrameWriter::finish() {
    {
        Monitor::Hold hold(monitor_);
        if (finished_) return result_;
        finished_ = true;
        ending_ = true;
    }
    monitor_.notifyAll();
    thread_.join();
    // Read after the join, when the writer can no longer change it.
    bool ok = !failed_;
    for (FrameSink* sink : sinks_) ok = sink->finishOutput() && ok;
    Monitor::Hold hold(monitor_);
    result_ = ok;
    return ok;
}
