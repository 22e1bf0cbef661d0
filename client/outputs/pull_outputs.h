// The outputs of a pull (--stream, --video, --wav), opened before the first
// request, each announced on stderr with what it will hold, and the picture
// conversion that the stream and the raw video share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/channel/channel_info.h"
#include "client/outputs/output_options.h"
#include "client/outputs/matroska_output.h"
#include "client/outputs/raw_video_output.h"
#include "client/outputs/nut_output.h"
#include "client/outputs/wav_output.h"
#include "client/picture/picture_converter.h"
#include "client/outputs/frame_sink.h"

class PullOutputs {
public:
    PullOutputs(const OutputOptions& options, const ChannelInfo& info);
    PullOutputs(const PullOutputs&) = delete;
    PullOutputs& operator=(const PullOutputs&) = delete;

    // Opens the outputs asked for and prints their lines: exitOk, or the
    // exit code after the line that says which output failed.
    int open();
    // The writer's sinks, in the order opened.
    const std::vector<FrameSink*>& sinks() const { return sinks_; }
    // The conversion from the served BGRA, or null when the pictures go out
    // as they come.
    PictureConverter* converter() const { return converter_.get(); }
    // Whether an output takes pictures: a WAV file alone takes none, and the
    // pull then asks for none, so the editor renders no frame for it.
    bool takeVideo() const { return (video_.isOpen() || nut_.isOpen() || matroska_.isOpen()) && info_.hasVideo(); }
    // Whether an output takes audio: raw video alone takes none.
    bool takeAudio() const { return wav_.isOpen() || ((nut_.isOpen() || matroska_.isOpen()) && info_.hasAudio()); }
    // Why the outputs that failed did ("the disk is full"; with several
    // outputs each named: "clip.wav: the disk is full"); empty when none did.
    std::string failureText() const;

private:
    const OutputOptions& o_;
    const ChannelInfo& info_;
    RawVideoOutput video_;
    WavOutput wav_;
    NutOutput nut_;
    MatroskaOutput matroska_;
    std::vector<FrameSink*> sinks_;
    // The pictures' format for --stream and --video, converted from the
    // BGRA the channel serves on a thread between the puller and the writer.
    const PictureLayout layout_;
    const ColourMatrix matrix_;
    std::unique_ptr<PictureConverter> converter_;
};
