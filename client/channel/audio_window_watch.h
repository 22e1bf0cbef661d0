// Tells, for a reply of silence, whether it is the silence the plug-in gives
// for audio behind its window (see audio_window.h) rather than the export's
// own: it reads the serving process's status window, without a message (its
// static texts need none). A count shown there may be up to a few seconds
// old, so before the first verdict, and before each verdict of "behind"
// (random access would have moved the window back to the frame asked for),
// it waits for the window's next redraw after the reply: once per reply, up
// to about three seconds. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "client/channel/audio_window.h"

class ServingProcess;

class AudioWindowWatch : public AudioWindowJudge {
public:
    // frameCount: the segment's; stop (may be nullptr) ends a wait early.
    AudioWindowWatch(const ServingProcess* server, int32_t frameCount, HANDLE stop)
        : server_(server), frameCount_(frameCount), stop_(stop) {}

    // Frame n's audio came back as silence: true when it lies behind the
    // plug-in's window, so that the silence is not the export's.
    bool behind(int32_t n) override;
    // After behind(): the window's newest frame and the frame asked for.
    int32_t lastRead() const { return lastRead_; }
    int64_t hostFrame() const { return hostFrame_; }

private:
    // The status window's audio count and the segment's last frame; false
    // where no status window is known or it shows no numbers yet.
    bool read(int32_t& lastRead, int32_t& endFrame) const;
    HWND window() const;
    // Waits until the window has redrawn after the reply that came at
    // askedAt (GetTickCount), at most about three seconds from then.
    void waitForRedraw(DWORD askedAt);

    const ServingProcess* server_;
    const int32_t frameCount_;
    HANDLE stop_;
    bool fresh_ = false;            // a redraw has come since the pull began
    uint32_t reply_ = 0;            // the silent replies judged so far
    uint32_t redrawnFor_ = 0;       // the last of them after which a redraw came
    bool randomAccess_ = false;     // the window moved back to a frame behind it: it reads anything again
    bool randomAccessOff_ = false;  // a request behind the window left it where it was
    int32_t lastRead_ = 0;
    int64_t hostFrame_ = 0;
};
