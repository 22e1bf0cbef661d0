// The pull's visitor of a walk: each picture taken once, out of the section
// straight into the writer's buffer, and the frame's audio beside it. Its
// stop rules: a filler frame, and the silence of audio the plug-in had
// passed, each stop the pull before anything of that frame is handed on,
// unless filler is allowed (then they are counted). Portable: the window is
// judged through an AudioWindowJudge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "client/channel/audio_window.h"
#include "client/pull/filler_frame.h"
#include "client/pull/frame_writer.h"
#include "client/pull/segment_walk.h"

class PullVisitor : public WalkVisitor {
public:
    // window (may be nullptr) tells silence behind the plug-in's audio window.
    // ended (may be empty) tells that serving ended while a silence was judged.
    PullVisitor(FrameWriter& writer, bool wantsVideo, bool wantsAudio, int32_t frameCount, bool allowFiller,
                AudioWindowJudge* window, std::function<bool()> ended)
        : writer_(writer),
          wantsVideo_(wantsVideo),
          wantsAudio_(wantsAudio),
          frameCount_(frameCount),
          allowFiller_(allowFiller),
          window_(window),
          ended_(std::move(ended)) {}

    bool frame(int32_t n, const unsigned char* payload, size_t available, const FrameShape& shape) override;
    bool audio(int32_t n, int32_t first, int32_t count, const unsigned char* payload, size_t bytes) override;
    bool frameDone(int32_t n) override;

    bool wantsVideo() const override { return wantsVideo_; }
    bool wantsAudio() const override { return wantsAudio_; }
    int32_t framesDone() const override { return writer_.framesWritten(); }
    int64_t samples() const { return samples_; }
    // The filler frame that stopped the pull (Filler::none: none did).
    Filler stoppedBy() const { return stoppedBy_; }
    int32_t stoppedAt() const { return stoppedAt_; }
    int32_t fillers() const { return fillers_; }  // passed on
    // The pull stopped at stoppedAt() because its audio lay behind the window.
    bool silentStop() const { return silentStop_; }
    int32_t silentFrames() const { return silentFrames_; }  // such audio passed on
    // Serving ended while a silent reply was judged; nothing of it was kept.
    bool endedWhileJudging() const { return endedWhileJudging_; }

private:
    PulledFrame* fill(int32_t n) {
        PulledFrame* f = writer_.frameToFill();
        if (f != nullptr) f->number = n;
        return f;
    }

    FrameWriter& writer_;
    const bool wantsVideo_;
    const bool wantsAudio_;
    const int32_t frameCount_;
    const bool allowFiller_;
    AudioWindowJudge* window_;
    const std::function<bool()> ended_;
    bool endedWhileJudging_ = false;
    int32_t checkedFrame_ = -1;
    bool silentStop_ = false;
    int32_t silentFrames_ = 0;
    int64_t samples_ = 0;
    Filler stoppedBy_ = Filler::none;
    int32_t stoppedAt_ = 0;
    int32_t fillers_ = 0;
};
