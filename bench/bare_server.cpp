// bench-bare-server.exe: the baseline the bench compares the plug-in with.
// It answers the channel protocol by name exactly like the plug-in's serve
// loop, with the same synthetic render of the stand-in host, the same kernel
// objects and the same block size, but with nothing of the plug-in in
// between: no frame cache, no status window, no log, no audio window.
//
//   bench-bare-server.exe NAME [--wait msg|single] [--hidden-window] [host timeline options]
//
// --wait msg (default) waits like the serve loop, MsgWaitForMultipleObjects
// for at most 1000 ms with the wake mask 0xBF, on a thread that owns a
// window (shown, as the status window is; --hidden-window keeps it hidden);
// --wait single waits with WaitForSingleObject. The timeline options
// are the stand-in host's (--width, --height, --own-buffer, audio format,
// --first, --last). Video requests render the frame into the payload (or
// into the host's buffer followed by one copy); audio requests render every
// block that the requested range reaches for the first time, as the host
// must, and copy the range's bytes once into the payload. Serves until it
// is terminated.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_timeline.h"
#include "common/object_name.h"
#include "common/shared_block.h"

namespace {

constexpr DWORD serveLoopWakeMask = 0xBF;  // the serve loop's: no QS_SENDMESSAGE, no QS_RAWINPUT
constexpr DWORD serveLoopWaitMs = 1000;

class BareServer {
public:
    BareServer(const TimelineOptions& options, bool messageWait, bool showWindow)
        : host_(options), messageWait_(messageWait), showWindow_(showWindow) {}

    bool open(const std::string& name) {
        const CompileRecord& r = host_.record();
        int32_t frameBytes = r.width * r.height * 4;
        size_ = std::max(frameBytes, host_.largestBlock()) + sharedHeaderBytes;
        mutex_ = CreateMutexA(nullptr, FALSE, objectName(channelMutexPattern, name).c_str());
        request_ = CreateEventA(nullptr, FALSE, FALSE, objectName(channelRequestPattern, name).c_str());
        reply_ = CreateEventA(nullptr, FALSE, FALSE, objectName(channelReplyPattern, name).c_str());
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size_),
                                      objectName(channelDataPattern, name).c_str());
        if (mutex_ == nullptr || request_ == nullptr || reply_ == nullptr || mapping_ == nullptr) return false;
        block_ = static_cast<SharedBlock*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
        if (block_ == nullptr) return false;
        std::memset(block_, 0, static_cast<size_t>(size_));
        block_->version = sharedVersion;
        block_->magic = sharedMagicOpen;
        scratch_.assign(static_cast<size_t>(size_), 0);
        nextBlock_ = r.firstFrame;
        if (messageWait_) {
            // A window of this thread, shown as the status window is shown by
            // the serve loop: under Wine a thread with a visible window waits
            // through the X11 driver, which costs more than a bare wait.
            window_ = CreateWindowExA(0, "STATIC", "bare server", WS_OVERLAPPED | WS_CAPTION, 0, 0, 200, 60, nullptr,
                                      nullptr, GetModuleHandleA(nullptr), nullptr);
            if (window_ != nullptr && showWindow_) ShowWindow(window_, SW_SHOWNOACTIVATE);
        }
        return true;
    }

    void serve() {
        for (;;) {
            DWORD w = messageWait_ ? MsgWaitForMultipleObjects(1, &request_, FALSE, serveLoopWaitMs, serveLoopWakeMask)
                                   : WaitForSingleObject(request_, serveLoopWaitMs);
            if (w == WAIT_OBJECT_0) {
                answer();
            } else if (w != WAIT_TIMEOUT) {
                MSG message;
                while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageA(&message);
                }
            }
        }
    }

private:
    void answer() {
        // The request's fields read once, as the plug-in reads them.
        const ClientRequest request = readClientRequest(*block_);
        switch (request.type) {
            case requestVideoFrame:
                video(request.param1);
                break;
            case requestAudioSamples:
                audio(request.param1, request.param2);
                break;
            case requestStreamInfo:
                info();
                break;
            default:
                block_->errorFlag = 1;
                break;
        }
        SetEvent(reply_);
    }

    void video(int32_t frame) {
        const CompileRecord& r = host_.record();
        void* pixels = block_->payload();
        int32_t rowBytes = 0;
        host_.callbacks().services->video->getVideoFrame(frame + r.firstFrame, &pixels, &rowBytes, frameInfo_, 0,
                                                         r.hostCookie);
        int32_t bytes = std::min(rowBytes * r.height, size_ - sharedHeaderBytes);
        if (pixels != block_->payload()) std::memcpy(block_->payload(), pixels, static_cast<size_t>(bytes));
        block_->param2 = rowBytes;
        block_->param3 = bytes;
    }

    // The host's part of audio: every block up to the end of the range once,
    // in order; then the range's bytes, copied once.
    void audio(int32_t first, int32_t count) {
        const CompileRecord& r = host_.record();
        const int32_t align = (r.stereo ? 2 : 1) * (r.bitsPerSample / 8);
        const int64_t end = int64_t{first} + count;
        while (renderedEnd_ < end) {
            int32_t blockCount = 1, byteCount = 0;
            char* destination = reinterpret_cast<char*>(scratch_.data());
            char** handle = &destination;
            host_.callbacks().services->audio->getAudioBlock(nextBlock_++, &blockCount, &byteCount, 0, &handle,
                                                             r.hostCookie);
            if (byteCount <= 0 || align <= 0) break;
            renderedEnd_ += byteCount / align;
        }
        int64_t bytes = std::min<int64_t>(int64_t{count} * align, size_ - sharedHeaderBytes);
        if (bytes > 0) std::memcpy(block_->payload(), scratch_.data(), static_cast<size_t>(bytes));
    }

    void info() {
        const CompileRecord& r = host_.record();
        block_->param1 = size_;
        block_->param2 = size_;
        block_->frameCount = r.lastFrame - r.firstFrame + 1;
        block_->rate = r.timebaseRate;
        block_->scale = r.timebaseScale;
        block_->param3 = r.width;
        block_->height = r.height;
        block_->pixelType = pixelTypeBgra32;
        block_->audioRate = r.audioRate;
        block_->stereo = r.stereo ? 1 : 0;
        block_->sixteenBit = r.bitsPerSample == 16 ? 1 : 0;
        block_->audioSampleCount = static_cast<int32_t>(int64_t{block_->frameCount} * r.audioRate * r.timebaseScale /
                                                        std::max(r.timebaseRate, 1));
    }

    HostTimeline host_;
    bool messageWait_;
    bool showWindow_;
    int32_t size_ = 0;
    HANDLE mutex_ = nullptr, request_ = nullptr, reply_ = nullptr, mapping_ = nullptr;
    HWND window_ = nullptr;
    SharedBlock* block_ = nullptr;
    std::vector<unsigned char> scratch_;
    unsigned char frameInfo_[24] = {};
    int32_t nextBlock_ = 0;
    int64_t renderedEnd_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench-bare-server.exe NAME [--wait msg|single] [timeline options]\n", stderr);
        return 2;
    }
    TimelineOptions options;
    bool messageWait = true;
    bool showWindow = true;
    for (int i = 2; i < argc; ++i) {
        std::string o = argv[i];
        auto number = [&]() { return i + 1 < argc ? static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10)) : 0; };
        if (o == "--wait" && i + 1 < argc)
            messageWait = std::strcmp(argv[++i], "single") != 0;
        else if (o == "--width")
            options.width = number();
        else if (o == "--height")
            options.height = number();
        else if (o == "--first")
            options.first = number();
        else if (o == "--last")
            options.last = number();
        else if (o == "--audio-rate")
            options.audioRate = number();
        else if (o == "--bits")
            options.bits = number();
        else if (o == "--channels")
            options.channels = number();
        else if (o == "--own-buffer")
            options.ownVideoBuffer = true;
        else if (o == "--hidden-window")
            showWindow = false;
        else {
            std::fprintf(stderr, "bench-bare-server: unknown option %s\n", o.c_str());
            return 2;
        }
    }
    BareServer server(options, messageWait, showWindow);
    if (!server.open(argv[1])) {
        std::fprintf(stderr, "bench-bare-server: cannot create the channel %s\n", argv[1]);
        return 1;
    }
    std::printf("bare server %s ready\n", argv[1]);
    std::fflush(stdout);
    server.serve();
}
