// Raw video as an encoder reads it (ffmpeg -f rawvideo -pix_fmt bgra, or the
// pull's pixel format): each frame as height rows of width * 4 bytes, or its
// planes, one frame after the other, into a file or, for the path "-", into
// standard output in binary mode.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "client/outputs/frame_sink.h"
#include "client/channel/frame_shape.h"

class RawVideoOutput : public FrameSink {
public:
    RawVideoOutput() = default;
    ~RawVideoOutput() override;
    RawVideoOutput(const RawVideoOutput&) = delete;
    RawVideoOutput& operator=(const RawVideoOutput&) = delete;

    bool open(const std::string& path);
    // Packs the served frame (rows of rowBytes) into gapless rows and writes it.
    bool write(const unsigned char* payload, size_t available, const FrameShape& shape);
    bool close();
    // A pull's frames: the picture, packed already.
    bool writeFrame(const PulledFrame& frame) override;
    bool finishOutput() override { return close(); }
    bool isOpen() const { return file_ != nullptr; }
    // The error (errno) of the first failed open, write or close; 0: none.
    int error() const { return error_; }

private:
    // Keeps the error of a call that just failed, the first one only; false.
    bool noteFailure();

    std::FILE* file_ = nullptr;
    bool isStdout_ = false;
    int error_ = 0;
    std::vector<unsigned char> packed_;
};
