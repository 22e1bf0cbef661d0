// Where a container stream (Matroska or NUT) goes: a file it creates, or
// standard output for "-", written in pieces, with the error of the first
// write that failed kept; and the rule both containers follow for a pull's
// frames. Used on the pull's writer thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "client/channel/channel_info.h"
#include "client/outputs/frame_sink.h"

class StreamFile {
public:
    StreamFile() = default;
    ~StreamFile() { close(); }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    bool isStdout() const { return isStdout_; }
    // false once a write has failed: nothing more is written.
    bool write(const unsigned char* data, size_t bytes);
    // Writes over bytes at position (a file only), then goes on at the end.
    bool rewrite(uint64_t position, const unsigned char* data, size_t bytes);
    // What is written goes to the operating system now.
    bool flush();
    // Closes a file, or flushes standard output; false when any write or
    // the closing failed.
    bool close();
    // The error (errno) of the first failed open, write or close; 0: none.
    int error() const { return error_; }

private:
    // Keeps the error of a call that just failed, the first one only; false.
    bool noteFailure();

    std::FILE* file_ = nullptr;
    bool isStdout_ = false;
    bool failed_ = false;
    int error_ = 0;
};

// A pull's frame into a container's segment writer. It takes only whole
// frames, the picture with all of the frame's audio: once a frame came cut
// short by a lost channel (cutShort is set then), the stream ends cleanly
// before it. Each whole frame goes to the operating system at once, so a
// client killed later loses none of the frames before, only the one it was
// writing.
template <class SegmentWriter>
bool writeWholeFrame(SegmentWriter& writer, StreamFile& file, const ChannelInfo& info, const PulledFrame& frame,
                     bool& cutShort) {
    if (cutShort || !frame.complete) {
        cutShort = true;
        return true;
    }
    const std::vector<unsigned char>& picture = frame.outputPicture();
    return writer.writeFrame(frame.number, picture.data(), frame.hasPicture ? picture.size() : 0,
                             info.frameAudioStart(frame.number), frame.audio.data(), frame.audio.size()) &&
           file.flush();
}
