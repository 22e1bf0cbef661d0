#include "client/channel/audio_window_watch.h"

#include <string>

#include "client/channel/audio_window.h"
#include "client/channel/serving_process.h"

namespace {

constexpr int audioFrameControl = 1008;
constexpr int endFrameControl = 1012;
// The status window writes its texts when two clock seconds have passed,
// at the serving thread's next wake-up (at least once a second): a redraw
// comes within about three seconds of a reply.
constexpr DWORD redrawWithinMs = 3200;
constexpr DWORD redrawPollMs = 50;

}  // namespace

bool AudioWindowWatch::read(int32_t& lastRead, int32_t& endFrame) const {
    HWND shown = window();
    if (shown == nullptr) return false;
    return statusNumber(statusControlText(shown, audioFrameControl), lastRead) &&
           statusNumber(statusControlText(shown, endFrameControl), endFrame);
}

HWND AudioWindowWatch::window() const { return server_ != nullptr ? server_->window() : nullptr; }

void AudioWindowWatch::waitForRedraw(DWORD askedAt) {
    if (redrawnFor_ == reply_) return;
    // The window may be found while the wait runs: its first text is then
    // the one a change is told from.
    HWND shown = window();
    std::string before = shown != nullptr ? statusControlText(shown, audioFrameControl) : std::string();
    while (GetTickCount() - askedAt < redrawWithinMs) {
        if (stop_ != nullptr ? WaitForSingleObject(stop_, redrawPollMs) == WAIT_OBJECT_0
                             : (Sleep(redrawPollMs), false)) {
            return;
        }
        if (shown == nullptr) {
            shown = window();
            if (shown != nullptr) before = statusControlText(shown, audioFrameControl);
            continue;
        }
        // A count that changed has been redrawn: it is as new as it gets.
        if (statusControlText(shown, audioFrameControl) != before) break;
    }
    // One redraw since the reply is all a verdict needs: the wait is never
    // taken twice for one reply, so it stays well inside the plug-in's
    // shortest idle time-out.
    redrawnFor_ = reply_;
    fresh_ = true;
}

bool AudioWindowWatch::behind(int32_t n) {
    if (randomAccess_) return false;
    const DWORD askedAt = GetTickCount();
    ++reply_;
    int32_t lastRead = 0;
    int32_t endFrame = 0;
    if (!read(lastRead, endFrame)) {
        // No window read yet: one redraw may bring the numbers.
        if (fresh_) return false;
        waitForRedraw(askedAt);
        if (!read(lastRead, endFrame)) return false;
    }
    const bool shownBehind = behindWindow(hostFrameOf(n, endFrame, frameCount_), lastRead);
    if (!shownBehind && fresh_) return false;
    // Random access, a setting of the whole export, is known to be off once
    // a request behind the window has left it where it was: no more waits.
    if (!shownBehind || !randomAccessOff_) {
        waitForRedraw(askedAt);
        if (!read(lastRead, endFrame)) return false;
    }
    hostFrame_ = hostFrameOf(n, endFrame, frameCount_);
    lastRead_ = lastRead;
    if (behindWindow(hostFrame_, lastRead)) {
        randomAccessOff_ = true;
        return true;
    }
    // Shown behind before, not now: the request moved the window back.
    if (shownBehind) randomAccess_ = true;
    return false;
}
