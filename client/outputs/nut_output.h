// The served segment as one NUT stream (NutSegmentWriter) into a file or, for
// the path "-", into standard output in binary mode: a sink of the pull's
// writer thread. It takes only whole frames, the picture with all of the
// frame's audio, so a frame cut short by a lost channel never reaches the
// stream; finishing ends the stream cleanly after the last whole frame,
// with the index of what it holds.
#pragma once

#include <memory>
#include <string>

#include "client/outputs/frame_sink.h"
#include "client/outputs/stream_file.h"
#include "client/outputs/nut_muxer.h"
#include "client/outputs/nut_segment_writer.h"
#include "client/channel/channel_info.h"

class NutOutput : public FrameSink, private NutSink {
public:
    NutOutput() = default;
    ~NutOutput() override;
    NutOutput(const NutOutput&) = delete;
    NutOutput& operator=(const NutOutput&) = delete;

    // Opens the output and writes the stream's headers; the pictures come
    // in `format`.
    bool open(const std::string& path, const ChannelInfo& info, PixelFormat format = PixelFormat::bgra);
    // Ends the stream and closes the output; false when anything failed.
    bool close();
    bool isOpen() const { return file_.isOpen(); }
    // The error (errno) of the first failed open, write or close; 0: none.
    int error() const { return file_.error(); }

    bool writeFrame(const PulledFrame& frame) override;
    bool finishOutput() override { return close(); }

private:
    bool write(const unsigned char* data, size_t bytes) override;

    StreamFile file_;
    bool cutShort_ = false;  // a frame came without all it holds: the stream ends before it
    ChannelInfo info_;
    std::unique_ptr<NutSegmentWriter> writer_;
};
