// The served segment as one NUT stream (SegmentStream) into a file or, for
// the path "-", into standard output in binary mode: a sink of the pull's
// writer thread. It takes only whole frames, the picture with all of the
// frame's audio, so a frame cut short by a lost channel never reaches the
// stream; finishing ends the stream cleanly after the last whole frame,
// with the index of what it holds.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "client/pull/frame_sink.h"
#include "client/outputs/nut_muxer.h"
#include "client/outputs/segment_stream.h"
#include "client/channel/stream_info.h"

class StreamOutput : public FrameSink, private NutSink {
public:
    StreamOutput() = default;
    ~StreamOutput() override;
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    // Opens the output and writes the stream's headers; the pictures come
    // in `format`.
    bool open(const std::string& path, const StreamInfo& info, PixelFormat format = PixelFormat::bgra);
    // Ends the stream and closes the output; false when anything failed.
    bool close();
    bool isOpen() const { return file_ != nullptr; }

    bool writeFrame(const PulledFrame& frame) override;
    bool finishOutput() override { return close(); }

private:
    bool write(const unsigned char* data, size_t bytes) override;

    std::FILE* file_ = nullptr;
    bool isStdout_ = false;
    bool failed_ = false;
    bool cutShort_ = false;  // a frame came without all it holds: the stream ends before it
    StreamInfo info_;
    std::unique_ptr<SegmentStream> stream_;
};
