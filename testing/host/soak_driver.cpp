/*
 * Plays user and client against a plug-in call that is running on another thread. Requests go
 * through exchange(), and the replies are checked against the synthetic timeline; windows are
 * found by caption on the host's thread and worked with posted messages. A step returns false
 * through fail(), which keeps the first reason, so a scenario can stop at the first false.
 * connect() must come before the frame and audio steps, since it fills in the sizes and rates they
 * check with. RenderGate pairs two events to stop the host's thread at one render until the driver
 * lets it go on.
 */
#include "host/soak_driver.h"

#include <algorithm>
#include <cstring>

#include "resources/resource_ids.h"
#include "common/synthetic_timeline.h"
#include "client/pull/timeline_check.h"
#include "drivers/window_watcher.h"

namespace {

// Bounds of the driver's waits: far beyond what any step takes, so that only
// a fault reaches them.
constexpr int connectMs = 30000;
constexpr int replyMs = 30000;
constexpr int windowMs = 30000;
// Also bounds the waits for a status text and for the benchmark report, not just for the channel's
// end.
constexpr int goneMs = 60000;
constexpr int pollMs = 10;

// The captions and the report text are compared whole, so a change of wording in the plug-in shows
// up here as a wait that runs out.
const char statusCaption[] = "Premiere Plugin";
const char benchmarkCaption[] = "Premiere Benchmark plugin";
const char reportWritten[] = "Benchmark result written to disc. Please fill out the form.";
constexpr int benchmarkButtonId = 1;
constexpr int32_t audioBits = 16;
constexpr int32_t audioChannels = 2;
// Bytes of one sample across both channels: 2 * 16 / 8 = 4.
constexpr int32_t blockAlign = audioChannels * audioBits / 8;

struct ThreadWindowSearch {
    const char* caption;
    HWND found;
};

// Returning FALSE stops the enumeration, so the first visible window with the caption wins. Hidden
// windows are passed over, which makes window() wait until the window is really shown.
BOOL CALLBACK matchCaption(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ThreadWindowSearch*>(param);
    if (IsWindowVisible(window) && WindowWatcher::windowText(window) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Both events are auto-reset: one successful wait uses up one signal, so neither has to be cleared
// by the thread that waited.
RenderGate::RenderGate()
    : reached_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), released_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

RenderGate::~RenderGate() {
    CloseHandle(reached_);
    CloseHandle(released_);
}

void RenderGate::arm(const char* kind, int32_t value) {
    // Only the pointer is kept, so the string must outlive the arming.
    kind_ = kind;
    value_ = value;
    // Signals left from an earlier use are cleared. endWhateverIsOpen(), for one, releases even
    // when nobody is held, and that signal would let the next hold pass straight through.
    ResetEvent(reached_);
    ResetEvent(released_);
    // Set last, so that a hold() that sees the gate armed also finds the new kind and value.
    InterlockedExchange(&armed_, 1);
}

void RenderGate::disarm() { InterlockedExchange(&armed_, 0); }

void RenderGate::hold(const char* kind, int32_t value) {
    if (armed_ == 0 || value != value_ || std::strcmp(kind, kind_) != 0) return;
    // The exchange lets one caller through per arm, and settles a race with disarm(): if that came
    // first, the host's thread goes on without stopping.
    if (InterlockedExchange(&armed_, 0) == 0) return;
    SetEvent(reached_);
    // Bounded, so that a driver that died cannot keep the host here for ever.
    WaitForSingleObject(released_, 120000);
}

bool RenderGate::waitReached(int timeoutMs) {
    return WaitForSingleObject(reached_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

void RenderGate::release() { SetEvent(released_); }

SoakDriver::~SoakDriver() {
    if (client_ != nullptr) {
        TerminateProcess(client_, 1);
        WaitForSingleObject(client_, 30000);
        CloseHandle(client_);
    }
}

// Returns false in every case so that callers can write "return fail(...)". Later failures are
// usually consequences of the first and do not replace it.
bool SoakDriver::fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
    return false;
}

bool SoakDriver::connect(const std::string& channel, int32_t hostFirstFrame, int32_t firstSample) {
    channel_ = std::make_unique<ChannelClient>();
    // A section still held from an earlier export of the name reads "GONE"
    // until this export has opened it again.
    ChannelResult r = channel_->connect(channel, connectMs);
    // Only "gone" is tried again; any other result leaves the loop at once and is judged below.
    for (int waited = 0; r == ChannelResult::gone && waited < connectMs; waited += pollMs) {
        Sleep(pollMs);
        r = channel_->connect(channel, connectMs);
    }
    if (r != ChannelResult::ok) return fail("no channel " + channel + " (" + std::to_string(static_cast<int>(r)) + ")");
    hostFirstFrame_ = hostFirstFrame;
    firstSample_ = firstSample;
    if (!exchange(requestStreamInfo, 0, 0, "info")) return false;
    const SharedBlock& b = channel_->block();
    // The reply's param1 is handed to the channel as its block size before any frame or audio is
    // requested.
    channel_->setBlockSize(b.param1);
    width_ = b.param3;
    height_ = b.height;
    rate_ = b.rate;
    scale_ = b.scale;
    frameCount_ = b.frameCount;
    audioRate_ = b.audioRate;
    sampleCount_ = b.audioSampleCount;
    channel_->endExchange();
    // The audio checks use the fixed 16-bit stereo shape above, so another format is refused here.
    // With an audio rate of 0 the format fields do not matter.
    if (audioRate_ > 0 && (b.stereo != 1 || b.sixteenBit != 1)) return fail("info: not 16-bit stereo");
    return true;
}

// Sends one request and waits for its reply. After true, the caller reads the block or payload and
// then calls endExchange(); after false there is no reply to end.
bool SoakDriver::exchange(int32_t type, int32_t p1, int32_t p2, const char* what) {
    if (!channel_) return fail(std::string(what) + ": not connected");
    ChannelResult r = channel_->exchange(type, p1, p2, replyMs, true);
    if (r != ChannelResult::ok) {
        return fail(std::string(what) + " " + std::to_string(p1) + ": no reply (" +
                    std::to_string(static_cast<int>(r)) + ")");
    }
    return true;
}

void SoakDriver::holdChannelPastTheExport() {
    // Static, so the channel outlives this driver. The move closes the one held before and leaves
    // channel_ empty, after which end() has no channel to watch and returns true without waiting.
    static std::unique_ptr<ChannelClient> held;
    held = std::move(channel_);
}

bool SoakDriver::frame(int32_t n) {
    if (!exchange(requestVideoFrame, n, 0, "frame")) return false;
    const SharedBlock& b = channel_->block();
    FrameShape shape{width_, height_, b.param2, b.param3};
    // The checker gets the host's frame number: with hostFirstFrame_ 100, the segment's frame 5
    // must show the picture of frame 105.
    CheckResult check = checkFrame(channel_->payload(), channel_->payloadBytes(), shape, hostFirstFrame_ + n);
    // The payload is checked before the exchange ends, while the reply is still held.
    channel_->endExchange();
    return check.ok || fail("frame " + std::to_string(n) + ": " + check.detail);
}

bool SoakDriver::frames(int32_t from, int32_t to) {
    const int32_t step = from <= to ? 1 : -1;
    // The end test comes after the frame, so both ends are included and from == to asks for one
    // frame. Frames 3 to 1 run 3, 2, 1.
    for (int32_t n = from;; n += step) {
        if (!frame(n)) return false;
        if (n == to) return true;
    }
}

bool SoakDriver::audio(int32_t firstSample, int32_t count) {
    // The most samples one payload can carry. A payload of 4000 bytes holds 1000, so 2500 samples
    // go out as requests of 1000, 1000 and 500. Without a channel this is 0 and the call fails
    // below instead of looping for ever.
    const auto chunk =
        static_cast<int32_t>(std::min<size_t>(channel_ ? channel_->payloadBytes() / blockAlign : 0, INT32_MAX));
    if (chunk <= 0) return fail("audio: no room in the payload");
    const AudioShape shape{audioBits, audioChannels, sampleCount_};
    for (int32_t first = firstSample; first < firstSample + count; first += chunk) {
        const int32_t n = std::min(chunk, firstSample + count - first);
        if (!exchange(requestAudioSamples, first, n, "audio")) return false;
        CheckResult check = checkAudio(channel_->payload(), channel_->payloadBytes(), shape, first, n, firstSample_);
        channel_->endExchange();
        if (!check.ok) return fail("audio " + std::to_string(first) + ": " + check.detail);
    }
    return true;
}

bool SoakDriver::frameAudio(int32_t n) {
    // The segment's sample numbers of frame n and n + 1, from the export's start.
    auto start = [this](int32_t f) {
        int32_t host = hostFirstFrame_ + f;
        return static_cast<int32_t>(synthetic::blockStartSample(host, 0, audioRate_, rate_, scale_) - firstSample_);
    };
    // The length is the difference of two start numbers, not a fixed count per frame, so
    // neighbouring frames meet without gap or overlap even when the rate does not divide evenly.
    return audio(start(n), start(n + 1) - start(n));
}

bool SoakDriver::illegalRequest(int32_t type) {
    if (!exchange(type, 0, 0, "illegal request")) return false;
    const bool flagged = channel_->block().errorFlag == 1;
    channel_->endExchange();
    return flagged || fail("illegal request " + std::to_string(type) + ": no error flag");
}

HWND SoakDriver::window(const char* caption, int timeoutMs) const {
    // The test is <=, so a timeout of 0 still takes one look. endWhateverIsOpen() relies on this.
    for (int waited = 0; waited <= timeoutMs; waited += pollMs) {
        ThreadWindowSearch search{caption, nullptr};
        EnumThreadWindows(hostThread_, matchCaption, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(pollMs);
    }
    return nullptr;
}

bool SoakDriver::end(Ending how) {
    // For the idle time-out nothing is pressed; the plug-in has to end the session by itself
    // within goneMs.
    if (how != Ending::idleTimeOut) {
        HWND status = window(statusCaption, windowMs);
        if (status == nullptr) return fail("no status window");
        // Posted: the serve loop's wait wakes for posted messages only.
        if (how == Ending::stopButton) PostMessageA(GetDlgItem(status, IDOK), BM_CLICK, 0, 0);
        if (how == Ending::closeBox) PostMessageA(status, WM_CLOSE, 0, 0);
        if (how == Ending::enterKey) PostMessageA(status, WM_KEYDOWN, VK_RETURN, 0);
    }
    if (!channel_) return true;
    for (int waited = 0; waited <= goneMs; waited += pollMs) {
        if (channel_->isGone()) return true;
        Sleep(pollMs);
    }
    return fail("the channel was not closed");
}

bool SoakDriver::statusShows(int controlId, const std::string& text) {
    HWND status = window(statusCaption, windowMs);
    if (status == nullptr) return fail("no status window");
    for (int waited = 0; waited <= goneMs; waited += pollMs) {
        if (WindowWatcher::dialogItemText(status, controlId) == text) return true;
        Sleep(pollMs);
    }
    return fail("the status window never showed \"" + text + "\"");
}

bool SoakDriver::benchmarkExit() {
    HWND dialog = window(benchmarkCaption, windowMs);
    if (dialog == nullptr) return fail("no benchmark dialog");
    for (int waited = 0; waited <= goneMs; waited += pollMs) {
        // The button is pressed only once the report text stands there. The dialog's closing is
        // not awaited here; awaitTheCall() sees it as the call's return.
        if (WindowWatcher::dialogItemText(dialog, IDC_BENCH_STATUS) == reportWritten) {
            PostMessageA(GetDlgItem(dialog, benchmarkButtonId), BM_CLICK, 0, 0);
            return true;
        }
        Sleep(pollMs);
    }
    return fail("the benchmark report was not written");
}

void SoakDriver::endWhateverIsOpen() {
    // The gate goes first: a host thread held at a render cannot handle the messages posted below.
    // Disarming before releasing keeps a later render from being caught again.
    gate_.disarm();
    gate_.release();
    if (HWND status = window(statusCaption, 0)) PostMessageA(status, WM_CLOSE, 0, 0);
    if (HWND bench = window(benchmarkCaption, 0)) PostMessageA(GetDlgItem(bench, benchmarkButtonId), BM_CLICK, 0, 0);
}

// Runs on the driver's thread as the last step of an export. If the session went well, the call
// gets callReturnMs to return by itself; a failed session, or a wait that ran out, goes on to the
// closing loop.
void SoakDriver::awaitTheCall(const volatile LONG& returned, bool played) {
    constexpr int callReturnMs = 60000;  // from the session's end to the call's return
    for (int waited = 0; played && returned == 0; waited += 10) {
        if (waited >= callReturnMs) played = fail("the call did not return after the session ended");
        Sleep(10);
    }
    // Whatever went wrong, the call must come back.
    while (returned == 0) {
        // Repeated, because a window may open only after an earlier round looked for it.
        endWhateverIsOpen();
        Sleep(200);
    }
}

bool SoakDriver::startClient(const std::string& arguments) {
    // The handle is made inheritable, and CreateProcessA is told to pass handles on; both are
    // needed for the client to write to NUL.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = nul;
    start.hStdError = nul;
    PROCESS_INFORMATION process{};
    std::string line = "\"" + clientExe_ + "\" " + arguments;
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    // The client has its own inherited copy, so this one is closed whether or not the start
    // succeeded.
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) return fail("cannot start " + clientExe_);
    CloseHandle(process.hThread);
    client_ = process.hProcess;
    return true;
}

bool SoakDriver::killClient() {
    if (client_ == nullptr) return fail("no client to kill");
    // TerminateProcess does not wait for the process to end; clientExits() does, and also closes
    // the handle.
    TerminateProcess(client_, 9);
    return clientExits(nullptr, 30000);
}

bool SoakDriver::clientExits(int* exitCode, int timeoutMs) {
    if (client_ == nullptr) return fail("no client");
    if (WaitForSingleObject(client_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
        return fail("the client did not end");
    DWORD code = 0;
    GetExitCodeProcess(client_, &code);
    CloseHandle(client_);
    // Cleared so that the destructor does not terminate or close a client already dealt with.
    // After a time-out the handle is kept, and the destructor then ends the process.
    client_ = nullptr;
    if (exitCode != nullptr) *exitCode = static_cast<int>(code);
    return true;
}
