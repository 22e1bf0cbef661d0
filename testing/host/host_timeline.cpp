/*
 * Builds a compile record and callback tables from one set of options, then answers the plug-in's
 * calls with computed pixels and samples. The constructor prepares the pattern and the host's own
 * buffers, so failure() must be checked before the record and callbacks are used. Video and audio
 * calls log, may end the process, may pause, then wait out the render time and write their data.
 * The callbacks are static: three find their object through the cookie, while allocateMemory uses
 * the file-wide pointer.
 */
#include "host/host_timeline.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/simulated_clock.h"
#include "common/synthetic_timeline.h"

namespace {
// Set by the constructor and cleared by the destructor, so the host built last receives the
// allocations; while it is null, allocateMemory returns null.
HostTimeline* current = nullptr;  // allocateMemory carries no cookie
}

HostTimeline::HostTimeline(const TimelineOptions& options)
    : options_(options), tables_(getAudioBlock, getMaxAudioBlockSize, getVideoFrame, allocateMemory) {
    // Set before the buffers are reserved, so it holds even when the constructor returns early
    // with failure_ filled.
    current = this;
    if (options_.stride <= 0) options_.stride = options_.width * 4;

    record_.videoEnabled = options_.video ? 1 : 0;
    record_.audioEnabled = options_.audio ? 1 : 0;
    record_.width = options_.width;
    record_.height = options_.height;
    record_.timebaseRate = options_.rate;
    record_.timebaseScale = options_.scale;
    record_.audioRate = options_.audioRate;
    record_.bitsPerSample = options_.bits;
    record_.stereo = options_.channels == 2 ? 1 : 0;
    // Copies at most one byte less than the field holds. The record starts zeroed, so a longer
    // path is cut but still ends in a null.
    std::strncpy(record_.outputPath, options_.output.c_str(), sizeof record_.outputPath - 1);
    record_.firstFrame = options_.first;
    record_.lastFrame = options_.last;
    // The cookie is this object's address, which from() casts back. That needs addresses that
    // survive 32 bits, and an object that outlives every callback.
    record_.hostCookie = static_cast<int32_t>(reinterpret_cast<intptr_t>(this));

    // The buffers, sized in 64 bits: a frame the process cannot hold is
    // refused with what could not be allocated (see failure()), never an
    // exception out of the host.
    int32_t w = std::max(options_.width, 0);
    int32_t h = std::max(options_.height, 0);
    // A stride wider than a row cannot be rendered into the plug-in's
    // buffer, which holds rows without gaps; such a host uses its own.
    if (options_.stride > options_.width * 4) options_.ownVideoBuffer = true;
    // Oversized audio blocks likewise come from the host's own memory.
    if (options_.audioExtraBytes > 0) options_.ownAudioBuffer = true;
    // Both factors are below 2^31, so the product fits 64 bits: 720x576 gives 1658880 bytes.
    const uint64_t patternBytes = uint64_t(w) * uint64_t(h) * sizeof(uint32_t);
    if (!reserve(patternBytes, "the pattern of a " + std::to_string(w) + "x" + std::to_string(h) + " frame",
                 [&] { pattern_.resize(static_cast<size_t>(w) * h); })) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        // Drawn once for frame number 0; render() then only has to merge in the frame number.
        for (int32_t x = 0; x < w; ++x) pattern_[static_cast<size_t>(y) * w + x] = synthetic::pixel(0, x, y);
    }
    // Rows narrower than the stride claims still hold the whole last row.
    if (options_.ownVideoBuffer) {
        const uint64_t stride = static_cast<uint64_t>(std::max(options_.stride, 0));
        const uint64_t rows = stride * uint64_t(h);
        // With width 4, height 3 and stride 8, rows is 24 but the last row starts at 16 and is 16
        // bytes long, so 32 bytes are needed.
        const uint64_t reach = h > 0 ? stride * uint64_t(h - 1) + uint64_t(w) * 4 : 0;
        const uint64_t bytes = std::max(rows, reach);
        if (!reserve(bytes, "the host's own frame", [&] { ownFrame_.assign(static_cast<size_t>(bytes), 0xEE); })) {
            return;
        }
    }
    // At the default options this is 7680 + 0 + 16 = 7696 bytes.
    const uint64_t blockBytes = static_cast<uint64_t>(largestBlock()) + uint64_t(options_.audioExtraBytes) + 16;
    if (!reserve(blockBytes, "the host's own audio block",
                 [&] { ownBlock_.assign(static_cast<size_t>(blockBytes), 0); })) {
        return;
    }
    ownBlockPointer_ = ownBlock_.data();
    // If the file cannot be opened, callLog_ stays null and the host runs without a log.
    if (!options_.callLog.empty()) callLog_ = std::fopen(options_.callLog.c_str(), "w");
}

// The size test comes before allocate(), because the callers' lambdas narrow the size to size_t,
// which would wrap where that is 32 bits.
bool HostTimeline::reserve(uint64_t bytes, const std::string& what, const std::function<void()>& allocate) {
    bool ok = bytes <= SIZE_MAX;
    if (ok) {
        try {
            allocate();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) failure_ = "cannot allocate " + std::to_string(bytes) + " bytes for " + what;
    return ok;
}

HostTimeline::~HostTimeline() {
    if (callLog_ != nullptr) std::fclose(callLog_);
    // Blocks handed out by allocateMemory live until here, so the plug-in must neither free them
    // nor use them later.
    for (void* block : allocations) std::free(block);
    current = nullptr;
}

HostTimeline* HostTimeline::from(int32_t cookie) {
    return reinterpret_cast<HostTimeline*>(static_cast<intptr_t>(cookie));
}

void HostTimeline::logCall(const char* kind, int32_t value) {
    // Counted before dieIfAsked, so the first callback is "call 1".
    callsSoFar_++;
    if (callLog_ != nullptr) {
        std::fprintf(callLog_, "%s %d\n", kind, value);
        // Flushed per line, since dieOnPurpose ends the process without writing out stdio buffers.
        std::fflush(callLog_);
    }
    dieIfAsked(kind, value);
}

void dieOnPurpose(const std::string& what) {
    std::printf("host dies at %s\n", what.c_str());
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), dieExitCode);
    ExitProcess(dieExitCode);  // not reached
}

void HostTimeline::dieIfAsked(const char* kind, int32_t value) {
    const std::string call = std::string(kind) + " " + std::to_string(value);
    const std::string nth = "call " + std::to_string(callsSoFar_);
    for (const std::string& death : options_.deaths) {
        // The whole text must match: "video 5" does not fire on "video 50". For "alloc" and
        // "maxaudio" the value is a byte count, not a frame.
        if (death == call || death == nth) dieOnPurpose(call + " (" + nth + ")");
    }
}

// A person (or a test) can look at the plug-in's windows while the host
// holds one call; the plug-in's thread is inside the callback meanwhile.
void HostTimeline::pauseIfAsked(const char* kind, int32_t value) {
    // Runs before the pause test, so it sees every video and audio call, paused or not.
    if (options_.onCall) options_.onCall(kind, value);
    std::string call = std::string(kind) + " " + std::to_string(value);
    if (std::find(options_.pauses.begin(), options_.pauses.end(), call) == options_.pauses.end()) return;
    std::printf("host paused at %s, press Enter to go on\n", call.c_str());
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return;  // no input: go on
}

void HostTimeline::renderTime(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    if (options_.simulatedClock)
        advanceSimulatedClock(milliseconds);
    else
        Sleep(static_cast<DWORD>(milliseconds));
}

// The size is the distance between two block starts, not a rounded length per frame. Consecutive
// blocks therefore join without gaps or drift, even at rates where a frame holds no whole number
// of samples. The 64-bit frame + 1 keeps the highest frame number from overflowing.
int32_t HostTimeline::blockBytes(int32_t frame) const {
    int64_t from =
        synthetic::blockStartSample(frame, options_.first, options_.audioRate, options_.rate, options_.scale);
    int64_t to = synthetic::blockStartSample(int64_t{frame} + 1, options_.first, options_.audioRate, options_.rate,
                                             options_.scale);
    int32_t align = options_.channels * (options_.bits / 8);
    return static_cast<int32_t>((to - from) * align);
}

int32_t HostTimeline::largestBlock() const {
    if (options_.maxAudioBlock > 0) return options_.maxAudioBlock;
    int32_t align = options_.channels * (options_.bits / 8);
    if (options_.rate == 0) return align;
    // Rounds up: 48000 Hz at 30000/1001 is 1601.6 samples a frame, so 1602, or 6408 bytes in
    // 16-bit stereo.
    int64_t samples = (int64_t{options_.audioRate} * options_.scale + options_.rate - 1) / options_.rate;
    return static_cast<int32_t>(samples * align);
}

void HostTimeline::render(int32_t frame, unsigned char* destination, int32_t stride) {
    // Only the low 16 bits are kept, so frames 65536 apart look the same.
    const uint32_t frameBits = static_cast<uint32_t>(frame) & 0xFFFFu;
    const int32_t w = options_.width;
    // Flat frames carry no frame number, so they are all identical.
    if (std::find(options_.flatFrames.begin(), options_.flatFrames.end(), frame) != options_.flatFrames.end()) {
        for (int32_t y = 0; y < options_.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(destination + static_cast<size_t>(y) * stride);
            std::fill(row, row + w, synthetic::flatPixel);
        }
        return;
    }
    for (int32_t y = 0; y < options_.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(destination + static_cast<size_t>(y) * stride);
        const uint32_t* source = pattern_.data() + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) row[x] = source[x] | frameBits;
    }
}

int32_t TARNELLO_CALL HostTimeline::getVideoFrame(int32_t frame, void** pixels, int32_t* rowBytes, void*, int32_t,
                                                  int32_t cookie) {
    HostTimeline* host = from(cookie);
    host->videoCalls++;
    host->logCall("video", frame);
    host->pauseIfAsked("video", frame);
    host->renderTime(host->options_.frameDelayMs);
    *rowBytes = host->options_.stride;
    // The host's frame is reused, so the next video call overwrites what the plug-in was pointed
    // at. Otherwise *pixels must already point to the plug-in's buffer.
    if (host->options_.ownVideoBuffer) {
        host->render(frame, host->ownFrame_.data(), host->options_.stride);
        *pixels = host->ownFrame_.data();
    } else {
        host->render(frame, static_cast<unsigned char*>(*pixels), host->options_.stride);
    }
    return 0;
}

int32_t TARNELLO_CALL HostTimeline::getAudioBlock(int32_t frame, int32_t* blockCount, int32_t* byteCount, int32_t,
                                                  char*** handle, int32_t cookie) {
    HostTimeline* host = from(cookie);
    const TimelineOptions& o = host->options_;
    host->audioCalls++;
    host->logCall("audio", frame);
    host->pauseIfAsked("audio", frame);
    host->renderTime(o.blockDelayMs);
    (void)blockCount;
    int32_t bytes = host->blockBytes(frame) + o.audioExtraBytes;
    if (o.audioZeroBytes) bytes = 0;
    int32_t align = o.channels * (o.bits / 8);
    // The plug-in's handle is read only when its own buffer is used.
    char* destination = o.ownAudioBuffer ? host->ownBlockPointer_ : **handle;
    if (o.ownAudioBuffer) {
        // The block can outgrow its first size when maxAudioBlock is set below the real one.
        // Resizing may move the data, so the pointer is taken again afterwards.
        if (host->ownBlock_.size() < static_cast<size_t>(bytes)) host->ownBlock_.resize(bytes);
        host->ownBlockPointer_ = host->ownBlock_.data();
        destination = host->ownBlockPointer_;
        *handle = &host->ownBlockPointer_;
    }
    int64_t first = synthetic::blockStartSample(frame, o.first, o.audioRate, o.rate, o.scale);
    // Sample by sample (blocks of long exports hold millions); past 2^31 - 1
    // a sample holds its number's low 32 bits.
    if (align <= 0 || o.silentAudio) {
        // An align of 0 must not reach the loop below: its inner loop would never advance i.
        std::memset(destination, 0, static_cast<size_t>(std::max(bytes, 0)));
    } else {
        // i counts bytes and j samples. Extra bytes continue with the samples that follow and may
        // stop inside one: 7682 bytes at align 4 are 1920 whole samples and 2 bytes of the next.
        for (int32_t i = 0, j = 0; i < bytes; ++j) {
            const auto s = static_cast<int32_t>(static_cast<uint32_t>(first + j));
            for (int32_t b = 0; b < align && i < bytes; ++b, ++i) {
                destination[i] = static_cast<char>(synthetic::sampleByte(s, o.bits, o.channels, b));
            }
        }
    }
    *byteCount = bytes;
    return 0;
}

int32_t TARNELLO_CALL HostTimeline::getMaxAudioBlockSize(int32_t cookie) {
    HostTimeline* host = from(cookie);
    // Logged and counted like the other calls, but without pause or render time.
    host->logCall("maxaudio", host->largestBlock());
    return host->largestBlock();
}

void* TARNELLO_CALL HostTimeline::allocateMemory(int32_t size) {
    HostTimeline* host = current;
    if (host == nullptr) return nullptr;
    // Logged before the refusal, so failed requests also count towards "call N".
    host->logCall("alloc", size);
    if (host->options_.allocFails || size <= 0) return nullptr;
    void* block = std::malloc(static_cast<size_t>(size));
    std::memset(block, 0xCD, static_cast<size_t>(size));  // a host gives no clean memory
    host->allocations.push_back(block);
    return block;
}
