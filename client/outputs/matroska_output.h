// The served segment as one Matroska stream (MatroskaSegmentWriter) into a
// file or, for the path "-", into standard output in binary mode: a sink of
// the pull's writer thread. Standard output gets the live layout, whatever
// it is connected to (a pipe cannot seek, and a file the shell opened for
// appending would put every write at its end); a file gets the indexed one,
// its Cues and Duration written at the end. It takes only whole frames, the
// picture with all of the frame's audio, so a frame cut short by a lost
// channel never reaches the stream; finishing ends the stream cleanly
// after the last whole frame.
#pragma once

#include <memory>
#include <string>

#include "client/channel/channel_info.h"
#include "client/outputs/matroska_segment_writer.h"
#include "client/outputs/frame_sink.h"
#include "client/outputs/stream_file.h"

class MatroskaOutput : public FrameSink, private MatroskaSink {
public:
    MatroskaOutput() = default;
    ~MatroskaOutput() override;
    MatroskaOutput(const MatroskaOutput&) = delete;
    MatroskaOutput& operator=(const MatroskaOutput&) = delete;

    // Opens the output and writes the stream's headers; the pictures come
    // as `pictures` says.
    bool open(const std::string& path, const ChannelInfo& info, const StreamPictures& pictures);
    // Ends the stream and closes the output; false when anything failed.
    bool close();
    bool isOpen() const { return file_.isOpen(); }
    // The error (errno) of the first failed open, write or close; 0: none.
    int error() const { return file_.error(); }

    bool writeFrame(const PulledFrame& frame) override;
    bool finishOutput() override { return close(); }

private:
    bool write(const unsigned char* data, size_t bytes) override;
    bool rewrite(uint64_t position, const unsigned char* data, size_t bytes) override;

    StreamFile file_;
    bool cutShort_ = false;  // a frame came without all it holds: the stream ends before it
    ChannelInfo info_;
    std::unique_ptr<MatroskaSegmentWriter> writer_;
};
