// The person and the client of one soak export. It acts from a thread of
// the stand-in host's own process while the host's thread is inside the
// plug-in's call: it finds the plug-in's windows on the host's thread and
// operates them with the messages a user's clicks and keys produce, talks
// to the channel the way a client does (every frame and sample checked
// against the synthetic timeline), starts and kills reference client
// processes, and holds the host's thread at a chosen render through a
// RenderGate. Every wait is bounded, with bounds meant for a loaded
// machine; the first failure is kept. One driver thread per export.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/channel/channel_client.h"

// Holds the host's thread at one render: the host's call hook calls hold()
// on the host's thread; the driver waits for reached() and then release()s
// it. Its two events live as long as the soak, so that the soak's own
// handles stay the same from export to export.
class RenderGate {
public:
    RenderGate();
    ~RenderGate();
    RenderGate(const RenderGate&) = delete;
    RenderGate& operator=(const RenderGate&) = delete;

    void arm(const char* kind, int32_t value);  // before the call; one hold per arm
    void disarm();
    void hold(const char* kind, int32_t value);  // host's thread, from the call hook
    bool waitReached(int timeoutMs);
    void release();

private:
    HANDLE reached_;
    HANDLE released_;
    volatile LONG armed_ = 0;
    const char* kind_ = "";
    int32_t value_ = 0;
};

// How the user ends a served segment.
enum class Ending { stopButton, closeBox, enterKey, idleTimeOut };

class SoakDriver {
public:
    SoakDriver(DWORD hostThread, const std::string& clientExe, RenderGate& gate)
        : hostThread_(hostThread), clientExe_(clientExe), gate_(gate) {}
    ~SoakDriver();
    SoakDriver(const SoakDriver&) = delete;
    SoakDriver& operator=(const SoakDriver&) = delete;

    // The channel. connect() also asks for the stream information;
    // hostFirstFrame is the host's number of the segment's frame 0 and
    // firstSample the export's number of its sample 0.
    bool connect(const std::string& channel, int32_t hostFirstFrame = 0, int32_t firstSample = 0);
    bool frame(int32_t n);                           // segment-relative, checked
    bool frames(int32_t from, int32_t to);           // inclusive, either direction
    bool audio(int32_t firstSample, int32_t count);  // segment-relative, checked, in payload-sized requests
    bool frameAudio(int32_t n);                      // the audio of frame n (exports from frame 0)
    bool illegalRequest(int32_t type);               // answered with the error flag
    void disconnect() { channel_.reset(); }
    // Keeps this channel open past the export, in place of the one kept
    // before, like a client that never lets go: the next export of the same
    // name finds the section "GONE" and serves in it again.
    void holdChannelPastTheExport();
    int32_t frameCount() const { return frameCount_; }
    bool servesAudio() const { return audioRate_ > 0; }

    // The windows on the host's thread.
    bool end(Ending how);  // the status window; then the channel says "GONE" (when connected)
    bool statusShows(int controlId, const std::string& text);  // waits for the text
    bool benchmarkExit();                                      // waits for the report, then presses "Exit"
    void endWhateverIsOpen();  // after a failure: closes what would keep the call running
    // After the session was played (played: it went as expected): waits for
    // the host's call to return, which sets returned, and fails when that
    // takes long; after a failure it keeps closing whatever is open until
    // the call returns.
    void awaitTheCall(const volatile LONG& returned, bool played);

    // Reference client processes (output to NUL).
    bool startClient(const std::string& arguments);
    bool killClient();
    bool clientExits(int* exitCode, int timeoutMs = 120000);

    RenderGate& gate() { return gate_; }
    bool fail(const std::string& what);
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    bool exchange(int32_t type, int32_t p1, int32_t p2, const char* what);
    HWND window(const char* caption, int timeoutMs) const;

    DWORD hostThread_;
    std::string clientExe_;
    RenderGate& gate_;
    std::unique_ptr<ChannelClient> channel_;
    int32_t hostFirstFrame_ = 0;
    int32_t firstSample_ = 0;
    int32_t width_ = 0, height_ = 0, rate_ = 0, scale_ = 0, frameCount_ = 0, audioRate_ = 0, sampleCount_ = 0;
    HANDLE client_ = nullptr;
    std::string failure_;
};
