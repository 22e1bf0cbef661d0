// The served segment as one NUT stream (SegmentStream) into a file or, for
// the path "-", into standard output in binary mode. It takes each frame
// whole, its picture and its audio, so a frame cut short by a lost channel
// never reaches the stream; close() ends the stream cleanly after the last
// frame written.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "nut_muxer.h"
#include "segment_stream.h"
#include "stream_info.h"

class StreamOutput : public NutSink {
public:
    StreamOutput() = default;
    ~StreamOutput() override;
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    // Opens the output and writes the stream's headers.
    bool open(const std::string& path, const StreamInfo& info);
    // picture: gapless rows of width * 4 bytes; audio: the frame's samples,
    // the segment's from firstSample on.
    bool writeFrame(int32_t frame, const unsigned char* picture, size_t pictureBytes, int32_t firstSample,
                    const unsigned char* audio, size_t audioBytes);
    // Ends the stream and closes the output; false when anything failed.
    bool close();
    bool isOpen() const { return file_ != nullptr; }

    bool write(const unsigned char* data, size_t bytes) override;

private:
    std::FILE* file_ = nullptr;
    bool isStdout_ = false;
    bool failed_ = false;
    std::unique_ptr<SegmentStream> stream_;
};
