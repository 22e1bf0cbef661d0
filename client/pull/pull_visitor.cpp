#include "client/pull/pull_visitor.h"

bool PullVisitor::frame(int32_t n, const unsigned char* payload, size_t available, const FrameShape& shape) {
    PulledFrame* f = fill(n);
    if (f == nullptr) return false;
    // Told from the section, which no other client's request changes
    // while the reply is this client's. The buffer is not submitted when
    // it stops.
    const Filler filler = fillerOf(payload, available, shape, n, frameCount_);
    if (filler != Filler::none) {
        if (!allowFiller_) {
            stoppedBy_ = filler;
            stoppedAt_ = n;
            return false;
        }
        fillers_++;
    }
    writer_.takePicture(payload, available, shape);
    return true;
}

bool PullVisitor::audio(int32_t n, int32_t, int32_t count, const unsigned char* payload, size_t bytes) {
    PulledFrame* f = writer_.frameToFill();
    if (f == nullptr) return false;
    // Silence may be the plug-in's for audio it has passed: told once a
    // frame, and never handed on as the export's sound unless allowed.
    if (window_ != nullptr && n != checkedFrame_ && isSilence(payload, bytes)) {
        checkedFrame_ = n;
        const bool behind = window_->behind(n);
        // A silence whose judging outlived the serving (stopped, or the
        // editor gone) is not known to be the export's: never kept.
        if (ended_ && ended_()) {
            endedWhileJudging_ = true;
            return false;
        }
        if (behind && !allowFiller_) {
            stoppedBy_ = Filler::none;
            silentStop_ = true;
            stoppedAt_ = n;
            return false;
        }
        if (behind) silentFrames_++;
    }
    f->audio.insert(f->audio.end(), payload, payload + bytes);
    samples_ += count;
    return true;
}

bool PullVisitor::frameDone(int32_t n) {
    PulledFrame* f = fill(n);
    if (f == nullptr) return false;
    f->complete = true;
    writer_.submit();
    return true;
}
