// One frame of a pull on its way out, and what takes it: the raw video file,
// the WAV file or a container stream each take what they need of it.
#pragma once

#include <cstdint>
#include <vector>

struct PulledFrame {
    int32_t number = 0;  // the segment's frame number
    // false for the last frame of a pull cut short by a lost channel: it
    // holds what came of it (the picture, part of the audio, or both).
    bool complete = false;
    bool hasPicture = false;             // false when the channel serves no video
    std::vector<unsigned char> picture;  // height rows of width * 4 bytes, top row first
    // The picture in the pull's pixel format when that is not BGRA, made by
    // the puller straight from the channel's section.
    std::vector<unsigned char> converted;
    bool isConverted = false;
    std::vector<unsigned char> audio;  // the frame's samples as served, whole sample frames

    // The picture as the outputs write it.
    const std::vector<unsigned char>& outputPicture() const { return isConverted ? converted : picture; }

    void clear() {
        complete = false;
        hasPicture = false;
        isConverted = false;
        audio.clear();
    }
};

// Called on the writer thread, frames in order, never from two threads.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // false: the output failed; the sink is given no further frames.
    virtual bool writeFrame(const PulledFrame& frame) = 0;
    // After the last frame, also after a lost channel or a failed write, so
    // that what came is complete; false when completing the output failed.
    virtual bool finishOutput() = 0;
};
