#include "frame_writer.h"

FrameWriter::FrameWriter(std::vector<FrameSink*> sinks, size_t buffers)
    : sinks_(std::move(sinks)), buffers_(buffers < 2 ? 2 : buffers) {
    for (PulledFrame& frame : buffers_) free_.push_back(&frame);
    thread_ = std::thread([this] { run(); });
}

FrameWriter::~FrameWriter() { finish(); }

PulledFrame* FrameWriter::frameToFill() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (filling_ == nullptr) {
        changed_.wait(lock, [this] { return !free_.empty() || failed_; });
        if (failed_) return nullptr;
        filling_ = free_.front();
        free_.pop_front();
        filling_->clear();
    }
    return filling_;
}

void FrameWriter::submit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filling_ == nullptr) return;
    full_.push_back(filling_);
    filling_ = nullptr;
    changed_.notify_all();
}

void FrameWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return !full_.empty() || ending_; });
        if (full_.empty()) break;
        PulledFrame* frame = full_.front();
        full_.pop_front();
        if (!failed_) {
            // The puller fills other buffers meanwhile.
            lock.unlock();
            bool ok = true;
            for (FrameSink* sink : sinks_) ok = sink->writeFrame(*frame) && ok;
            lock.lock();
            if (ok) {
                written_++;
            } else {
                failed_ = true;
            }
        }
        free_.push_back(frame);
        changed_.notify_all();
    }
}

bool FrameWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_) return result_;
        finished_ = true;
        ending_ = true;
        changed_.notify_all();
    }
    thread_.join();
    bool ok = !failed_;
    for (FrameSink* sink : sinks_) ok = sink->finishOutput() && ok;
    result_ = ok;
    return ok;
}
