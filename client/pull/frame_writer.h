// Writes the frames of a pull on a thread of its own, so that the client
// asks for frame n + 1 while frame n is still being written. The frames
// live in a few buffers that go round: the puller fills one straight from
// the channel's section (its picture converted into the pull's pixel
// format there, or copied as gapless rows) while the writer hands the
// filled ones, in order, to every sink. The hand-offs between the two wait
// and wake inside the process (client/threads/monitor.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "client/channel/frame_shape.h"
#include "client/picture/picture_converter.h"
#include "client/outputs/frame_sink.h"
#include "client/threads/monitor.h"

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
    // The picture of the buffer from frameToFill(), from the served pixels
    // (`available` bytes, rows of shape.rowBytes): converted by the
    // converter, on this thread and the converter's, or copied as rows of
    // width * 4 bytes; hasPicture is set. Called while the reply is held.
    void takePicture(const unsigned char* pixels, size_t available, const FrameShape& shape);
    // Hands the buffer from frameToFill() to the writer.
    void submit();
    // Writes every submitted frame, ends the thread and finishes every sink.
    // false when a write or a finish failed. Further calls return the same.
    bool finish();

    int32_t framesWritten() const { return written_.load(); }
    bool failed() const { return failed_.load(); }

private:
    void run();

    std::vector<FrameSink*> sinks_;
    PictureConverter* converter_;
    std::vector<PulledFrame> buffers_;
    Monitor monitor_;
    // Held by monitor_:
    std::deque<PulledFrame*> free_;
    std::deque<PulledFrame*> full_;  // filled, for the writer
    // The puller's, changed with monitor_ held.
    PulledFrame* filling_ = nullptr;
    bool ending_ = false;
    bool finished_ = false;
    bool result_ = true;

    std::atomic<bool> failed_{false};
    std::atomic<int32_t> written_{0};
    // Microseconds the sinks took for the last frame, for the converter's
    // choice of threads.
    std::atomic<int64_t> writeMicros_{0};
    // The puller's: when it last had a picture, and how long it has waited
    // for a free buffer since.
    int64_t lastTaken_ = 0;
    int64_t bufferWait_ = 0;
    std::thread thread_;
};
