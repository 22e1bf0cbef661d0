/*
 * Passes a pull's frames through a ring of buffers: the puller takes one from free_, submit queues
 * it in full_, the optional converter thread moves it to ready_, and the writer gives it to the
 * sinks and returns it to free_. One mutex guards the queues and is released during converting and
 * writing, so the stages overlap. Each queue is first in, first out with one thread taking from
 * it, which keeps the frames in order.
 */
#include "client/pull/frame_writer.h"

#include <chrono>

namespace {

int64_t micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FrameWriter::FrameWriter(std::vector<FrameSink*> sinks, size_t buffers, PictureConverter* converter)
    : sinks_(std::move(sinks)), converter_(converter), buffers_(buffers < 2 ? 2 : buffers) {
    // A buffer more for the one being converted.
    if (converter_ != nullptr) buffers_.emplace_back();
    // The queues hold pointers into buffers_, so it must not grow from here on. The threads start
    // last, once all they use is set up.
    for (PulledFrame& frame : buffers_) free_.push_back(&frame);
    if (converter_ != nullptr) converting_ = std::thread([this] { convertFrames(); });
    thread_ = std::thread([this] { run(); });
}

FrameWriter::~FrameWriter() { finish(); }

PulledFrame* FrameWriter::frameToFill() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A buffer taken but not yet submitted is handed out again as it is, without clearing.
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

void FrameWriter::convertFrames() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return !full_.empty() || ending_; });
        // Ending counts only once full_ is empty, so frames submitted before finish still get
        // through.
        if (full_.empty()) break;
        PulledFrame* frame = full_.front();
        full_.pop_front();
        // After a failure frames skip conversion but still move on, so their buffers come back.
        if (!failed_ && frame->hasPicture) {
            lock.unlock();
            const int64_t start = micros();
            converter_->convert(frame->picture.data(), frame->converted);
            frame->isConverted = true;
            converter_->keepUpWith(micros() - start, writeMicros_.load());
            lock.lock();
        }
        ready_.push_back(frame);
        changed_.notify_all();
    }
    // Tells the writer that ready_ gets nothing more. Stopping on ending_ alone could lose a frame
    // still being converted.
    convertingEnded_ = true;
    changed_.notify_all();
}

void FrameWriter::run() {
    // Without a converter the writer takes the filled buffers itself.
    std::deque<PulledFrame*>& source = converter_ != nullptr ? ready_ : full_;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return !source.empty() || (converter_ != nullptr ? convertingEnded_ : ending_); });
        if (source.empty()) break;
        PulledFrame* frame = source.front();
        source.pop_front();
        if (!failed_) {
            // The puller fills other buffers meanwhile.
            lock.unlock();
            const int64_t start = micros();
            bool ok = true;
            // The call stands before the && so that every sink gets the frame even when an earlier
            // one failed.
            for (FrameSink* sink : sinks_) ok = sink->writeFrame(*frame) && ok;
            writeMicros_ = micros() - start;
            lock.lock();
            if (ok) {
                written_++;
            } else {
                failed_ = true;
            }
        }
        // Returned after a failure too; the notification also wakes a puller waiting in
        // frameToFill, which then gets nullptr.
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
    if (converting_.joinable()) converting_.join();
    // Once both threads have ended, the sinks can be finished from this thread with no write under
    // way.
    thread_.join();
    bool ok = !failed_;
    for (FrameSink* sink : sinks_) ok = sink->finishOutput() && ok;
    result_ = ok;
    return ok;
}
