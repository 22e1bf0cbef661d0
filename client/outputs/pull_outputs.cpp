#include "client/outputs/pull_outputs.h"

#include <string>
#include <thread>

#include "client/base/console_text.h"
#include "client/base/exit_codes.h"
#include "client/outputs/encoder_command.h"
#include "client/outputs/output_file.h"
#include "client/outputs/raw_video_format.h"
#include "client/picture/colour_tags.h"

PullOutputs::PullOutputs(const OutputOptions& options, const ChannelInfo& info)
    : o_(options),
      info_(info),
      layout_(options.pixelFormat, info.width, info.height),
      matrix_(matrixFor(options.matrix, info.height)) {
    if (layout_.isYuv() && info.hasVideo() && (!o_.streamPath.empty() || !o_.videoPath.empty())) {
        converter_.reset(
            new PictureConverter(layout_, coefficientsFor(matrix_, o_.range), 1,
                                 PictureConverter::maxThreadsFor(layout_, std::thread::hardware_concurrency())));
    }
}

int PullOutputs::open() {
    const OutputOptions& o = o_;
    const ChannelInfo& info = info_;
    const std::string pictureText = layout_.isYuv() ? std::string(pixelFormatName(layout_.format)) + " (" +
                                                          (matrix_ == ColourMatrix::bt709 ? "BT.709" : "BT.601") +
                                                          ", " + rangeName(o.range) + " range)"
                                                    : std::string("BGRA");
    if (!o.streamPath.empty()) {
        if (!info.hasVideo() && !info.hasAudio()) {
            complain("the channel serves neither video nor audio; no stream written");
            return exitMismatch;
        }
        const bool nut = streamContainerOf(o) == StreamContainer::nut;
        const bool opened = nut ? nut_.open(o.streamPath, info, layout_.format)
                                : matroska_.open(o.streamPath, info, {layout_.format, matrix_, o.range});
        if (!opened) {
            complain(cannotWriteText(o.streamPath, nut ? nut_.error() : matroska_.error()));
            return exitCannotWrite;
        }
        sinks_.push_back(nut ? static_cast<FrameSink*>(&nut_) : &matroska_);
        const std::string videoPart = info.hasVideo() ? "video " + std::to_string(info.width) + "x" +
                                                            std::to_string(info.height) + " " + pictureText + " at " +
                                                            std::to_string(info.rate) + "/" + std::to_string(info.scale)
                                                      : "no video";
        const std::string audioPart =
            info.hasAudio() ? ", audio " + audioText(info) : ", no audio (the channel announces none)";
        printText(stderr, "pull: one %s stream into %s: %s%s\n", nut ? "NUT" : "Matroska", o.streamPath.c_str(),
                  videoPart.c_str(), audioPart.c_str());
    }
    if (!o.videoPath.empty()) {
        if (!info.hasVideo()) {
            complain("the channel serves no video; " + o.videoPath + " stays empty");
        }
        if (!video_.open(o.videoPath)) {
            complain(cannotWriteText(o.videoPath, video_.error()));
            return exitCannotWrite;
        }
        sinks_.push_back(&video_);
        printText(stderr, "pull: ffmpeg input options for the video: %s -i %s\n",
                  ffmpegVideoInput(info, layout_.format).c_str(), commandLineOf({o.videoPath}).c_str());
    }
    if (!o.wavPath.empty()) {
        if (!info.hasAudio()) {
            complain("the channel serves no audio (audioRate 0); no WAV file written");
        } else if (!wav_.open(o.wavPath, info.audioRate, info.channels(), info.bitsPerSample())) {
            complain(cannotWriteText(o.wavPath, wav_.error()));
            return exitCannotWrite;
        } else {
            sinks_.push_back(&wav_);
            printText(stderr, "pull: audio (%s) into the WAV file: -i %s\n", audioText(info).c_str(),
                      commandLineOf({o.wavPath}).c_str());
        }
    }
    // A Matroska stream carries the colour; a NUT stream and raw video do not.
    if (converter_ && (nut_.isOpen() || video_.isOpen())) {
        printText(stderr, "pull: the pictures carry no colour tags; tag the encode with %s\n",
                  encoderTagsOf(matrix_, o.range, info.height).c_str());
    }
    return exitOk;
}

std::string PullOutputs::failureText() const {
    std::vector<std::pair<const std::string*, int>> failed;
    for (const auto& output :
         {std::make_pair(&o_.streamPath, nut_.error() != 0 ? nut_.error() : matroska_.error()),
          std::make_pair(&o_.videoPath, video_.error()), std::make_pair(&o_.wavPath, wav_.error())}) {
        if (output.second != 0) failed.push_back(output);
    }
    std::string text;
    for (const auto& output : failed) {
        text += (text.empty() ? "" : "; ") + (sinks_.size() > 1 ? *output.first + ": " : std::string()) +
                outputErrorText(output.second);
    }
    return text;
}
