// Writes the frames of a pull on a thread of its own, so that the client
// asks for frame n + 1 while frame n is still being written. The frames
// live in a few buffers that go round: the puller fills one (straight from
// the channel's section) while the writer hands the filled ones, in order,
// to every sink. With a converter, a thread of the converter's between the
// two turns each picture into the pull's pixel format, so that converting
// one frame overlaps writing the one before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "client/pull/frame_sink.h"
#include "client/picture/picture_converter.h"

class FrameWriter {
public:
    // Sinks (and the converter, which may be null: the sinks take BGRA) stay
    // owned by the caller and must outlive finish().
    explicit FrameWriter(std::vector<FrameSink*> sinks, size_t buffers = 3, PictureConverter* converter = nullptr);
    ~FrameWriter();  // finish()
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // The next buffer to fill, cleared (its vectors keep their capacity);
    // waits while every buffer is being written. nullptr once a write has
    // failed: nothing more is written.
    PulledFrame* frameToFill();
    // Hands the buffer from frameToFill() to the writer.
    void submit();
    // Writes every submitted frame, ends the thread and finishes every sink.
    // false when a write or a finish failed. Further calls return the same.
    bool finish();

    int32_t framesWritten() const { return written_.load(); }
    bool failed() const { return failed_.load(); }

private:
    void run();
    void convertFrames();

    std::vector<FrameSink*> sinks_;
    PictureConverter* converter_;
    std::vector<PulledFrame> buffers_;
    std::deque<PulledFrame*> free_;
    std::deque<PulledFrame*> full_;   // filled, for the converter (or the writer)
    std::deque<PulledFrame*> ready_;  // converted, for the writer
    PulledFrame* filling_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    bool finished_ = false;
    bool result_ = true;
    std::atomic<bool> failed_{false};
    std::atomic<int32_t> written_{0};
    bool convertingEnded_ = false;
    // Microseconds the sinks took for the last frame, for the converter's
    // choice of threads.
    std::atomic<int64_t> writeMicros_{0};
    std::thread converting_;
    std::thread thread_;
};
