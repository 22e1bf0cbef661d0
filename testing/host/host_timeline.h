// The stand-in host's side of a compile: the compile record and the four
// callbacks over a synthetic timeline (see common/synthetic_timeline.h).
//
// Options choose the frame size, timebase, range, audio format, row stride,
// whether frames are rendered into the plug-in's buffer or the host's own,
// a fixed render time per frame and per block, deliberately wrong
// behaviour for fault tests (oversized audio blocks, no memory), and a
// death on purpose at a chosen call, as a crashing editor ends. The
// callbacks run on the thread that calls xCompileEntry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host_api/host_records.h"
#include "host/host_tables.h"

// The exit code of a host that died on purpose (--die-at, --die-at-text).
constexpr unsigned dieExitCode = 99;

// Prints "host dies at WHAT" and ends the process at once, as an editor
// ended by a crash or the task manager: no destructor, no atexit handler and
// no buffer of the plug-in's run-time library runs or is flushed.
[[noreturn]] void dieOnPurpose(const std::string& what);

struct TimelineOptions {
    int32_t width = 720;
    int32_t height = 576;
    int32_t rate = 25;
    int32_t scale = 1;
    int32_t first = 0;
    int32_t last = 249;
    int32_t audioRate = 48000;
    int32_t bits = 16;
    int32_t channels = 2;
    bool video = true;
    bool audio = true;
    std::string output = "C:\\Exports\\Clip.avi";
    int32_t stride = 0;               // row stride in bytes; 0 means width * 4
    bool ownVideoBuffer = false;      // point the plug-in at the host's frame
    bool ownAudioBuffer = false;      // replace the audio handle with the host's block
    int32_t maxAudioBlock = 0;        // reported largest block; 0 means computed
    int32_t audioExtraBytes = 0;      // deliver this many bytes more than the block holds
    bool audioZeroBytes = false;      // report 0 bytes for every block
    bool silentAudio = false;         // every sample 0: an export whose sound is silence
    int32_t frameDelayMs = 0;         // render time per video frame
    int32_t blockDelayMs = 0;         // render time per audio block
    bool simulatedClock = false;      // render times advance the simulated clock, not real time
    std::vector<std::string> pauses;  // "video 2", "audio 10": wait for Enter at that call
    // "video 5", "audio 12": end the process at that call, before it renders;
    // "call 3": at the third callback of any kind (the call log's third line).
    std::vector<std::string> deaths;
    std::vector<int32_t> flatFrames;  // frames rendered as synthetic::flatPixel all over
    bool allocFails = false;          // allocateMemory returns null
    std::string callLog;              // file receiving one line per callback
    // Called at every video and audio call before it renders ("video", N):
    // a driver in the host's own process can hold the plug-in's thread there.
    std::function<void(const char* kind, int32_t value)> onCall;
};

class HostTimeline {
public:
    explicit HostTimeline(const TimelineOptions& options);
    ~HostTimeline();
    HostTimeline(const HostTimeline&) = delete;
    HostTimeline& operator=(const HostTimeline&) = delete;

    // Empty, or what the host could not allocate for these options; the
    // host is then not to be used.
    const std::string& failure() const { return failure_; }
    HostCallbacks& callbacks() { return tables_.callbacks; }
    CompileRecord& record() { return record_; }
    const TimelineOptions& options() const { return options_; }
    int32_t blockBytes(int32_t frame) const;  // bytes of the audio of one frame
    int32_t largestBlock() const;

    int videoCalls = 0;
    int audioCalls = 0;
    std::vector<void*> allocations;

private:
    static int32_t TARNELLO_CALL getVideoFrame(int32_t frame, void** pixels, int32_t* rowBytes, void* frameInfo,
                                               int32_t zero, int32_t cookie);
    static int32_t TARNELLO_CALL getAudioBlock(int32_t frame, int32_t* blockCount, int32_t* byteCount, int32_t zero,
                                               char*** handle, int32_t cookie);
    static int32_t TARNELLO_CALL getMaxAudioBlockSize(int32_t cookie);
    static void* TARNELLO_CALL allocateMemory(int32_t size);
    static HostTimeline* from(int32_t cookie);
    void logCall(const char* kind, int32_t value);
    void pauseIfAsked(const char* kind, int32_t value);
    void dieIfAsked(const char* kind, int32_t value);
    void renderTime(int32_t milliseconds);
    void render(int32_t frame, unsigned char* destination, int32_t stride);

    TimelineOptions options_;
    CompileRecord record_{};
    HostTables tables_;
    bool reserve(uint64_t bytes, const std::string& what, const std::function<void()>& allocate);

    std::string failure_;
    std::vector<uint32_t> pattern_;        // the frame-independent part of every pixel
    std::vector<unsigned char> ownFrame_;  // the host's own frame buffer
    std::vector<char> ownBlock_;           // the host's own audio block
    char* ownBlockPointer_ = nullptr;
    std::FILE* callLog_ = nullptr;
    int32_t callsSoFar_ = 0;  // callbacks of every kind, for "call N"
};
