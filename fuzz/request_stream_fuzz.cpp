// A client's request stream against the serve loop's dispatch and the video
// and audio servers behind it, served by a synthetic host whose frame size,
// row stride, audio format, largest block and per-block byte counts come
// from the same input (oversized blocks, zero and negative byte counts, the
// host's own buffers, a null pixel pointer, frames below the export).
//
// After every request: nothing written outside the payload (the view is
// exactly the channel's size, followed by poisoned guard bytes), the header
// holds what the request type may write and nothing else, the host was
// called no more often than the export's length allows, the audio window is
// 26 linked blocks whose read blocks are consecutive and contiguous, and the
// reply says no more bytes than the payload holds. With a host that delivers
// whole frames and exact audio blocks, every served pixel and sample is the
// host's own, a filler or silence, and a saved WAV file holds the export's
// audio once, without gaps, whatever audio the client asked for besides. A saved WAV file's sizes
// always match its length.
//
// Input: the host (HostConfig::read: 17 bytes, then 1 to 16 byte-count
// codes of 2 bytes), then requests of 9 bytes each: an operation byte and two
// 32-bit values (Session::request).
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "native_platform/native_test_hooks.h"
#include "serving/audio_server.h"
#include "serving/ipc_channel.h"
#include "serving/serve_loop.h"
#include "serving/status_window.h"
#include "serving/video_server.h"
#include "settings/compile_settings.h"
#include "host/host_tables.h"
#include "host_api/export_format.h"

// The window part of the status window: nothing to show natively.
StatusWindow::StatusWindow() {}
StatusWindow::~StatusWindow() {}
void StatusWindow::show() { refresh(); }
void StatusWindow::writeControl(int32_t, const char*) {}
bool StatusWindow::needsDispatch(tagMSG&) { return true; }
void StatusWindow::pumpMessages() {}

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "request_stream_fuzz: %s\n", what);
        std::abort();
    }
}

constexpr int guardBytes = 64;
constexpr unsigned char guardValue = 0xA5;
constexpr unsigned char payloadSentinel = 0xC3;
constexpr int maxRequests = 200;
constexpr int maxExportFrames = 300;
constexpr int maxFrameSide = 32;
constexpr int32_t maxReportedAudioBlock = 48 * 1024;
const char wavPath[] = "c:\\request_stream.wav";

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more(size_t n) const { return at_ + n <= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() {
        uint32_t v = u16();
        v |= static_cast<uint32_t>(u16()) << 16;
        return static_cast<int32_t>(v);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// REQUEST_STREAM_TRACE=1 prints the host and every request, for reading a finding.
bool tracing() {
    static const bool on = std::getenv("REQUEST_STREAM_TRACE") != nullptr;
    return on;
}

int32_t wrapAdd(int64_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a + b)); }

// The host, as the input describes it.
struct HostConfig {
    int32_t width = 0, height = 0;
    int32_t stride = 0;        // the row length the host reports
    bool ownVideo = false;     // renders into its own frame
    bool leaveStride = false;  // does not store the row length at all
    bool nullPixels = false;   // sets the pixel pointer to null
    int32_t videoEnabled = 1, audioEnabled = 1;
    int32_t bits = 16, stereo = 1, audioRate = 48000, rate = 25, scale = 1;
    bool ownAudio = false;           // delivers from its own block
    bool replaceHandle = false;      // points the handle at a pointer of its own
    bool nullAudio = false;          // leaves the handle leading to null
    bool exactAudio = false;         // every block one frame of numbered samples
    int32_t maxBlockCode = 0;        // 0: one frame of audio
    std::vector<int32_t> byteCodes;  // per-read byte counts, cycled
    int32_t first = 0, last = 0;
    uint8_t randomAccess = 0, saveWav = 0, createLog = 0;
    bool split = false;
    int32_t splitOffset = 0;

    void read(Reader& in) {
        width = in.i8() % (maxFrameSide + 1);
        height = in.i8() % (maxFrameSide + 1);
        const int32_t strideDelta = in.i8();
        const uint8_t video = in.u8();
        ownVideo = video & 1;
        leaveStride = video & 2;
        nullPixels = (video & 0x1C) == 0x1C;
        videoEnabled = (video & 0x20) ? 0 : 1;
        audioEnabled = (video & 0x40) ? 0 : 1;
        // Mostly whole pixels; the top bit makes any byte offset.
        stride = width * 4 + ((video & 0x80) ? strideDelta : strideDelta * 4);
        const uint8_t format = in.u8();
        static const int32_t bitsChoice[4] = {16, 8, 0, 24};
        // Mostly few samples per frame, so that long exports stay quick.
        static const int32_t rateChoice[8] = {8000, 48000, 2000, 1000, 0, 44100, 11025, 1};
        static const int32_t timebase[4][2] = {{25, 1}, {30000, 1001}, {24, 1}, {1, 0}};
        bits = bitsChoice[format & 3];
        stereo = (format >> 2) & 1;
        audioRate = rateChoice[(format >> 3) & 7];
        rate = timebase[format >> 6][0];
        scale = timebase[format >> 6][1];
        const uint8_t audio = in.u8();
        ownAudio = audio & 1;
        replaceHandle = audio & 2;
        nullAudio = (audio & 0x0C) == 0x0C;
        exactAudio = (audio & 0x0C) == 0x08;
        const int tableSize = 1 + (audio >> 4);
        maxBlockCode = in.i16();
        // The frame before the first must have a number: both servers start
        // from it (an export from frame -2^31 has none and is not served).
        first = std::max(in.i32(), INT32_MIN + 1);
        const uint16_t length = in.u16();
        const int32_t frames = length % (maxExportFrames + 1);
        if (length & 0x8000) {
            // An empty or inverted range (never one that wraps into a huge one).
            last = static_cast<int32_t>(std::max<int64_t>(int64_t{first} - 1 - (length % 3), INT32_MIN));
        } else {
            last = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + frames - 1, INT32_MAX));
        }
        const uint8_t settings = in.u8();
        randomAccess = settings & 1;
        saveWav = (settings >> 1) & 1;
        createLog = (settings & 0x0C) == 0x0C;  // one input in four of those asking
        split = settings & 0x10;
        splitOffset = in.u16();
        for (int i = 0; i < tableSize; ++i) byteCodes.push_back(in.i16());
    }

    int64_t exportFrames() const { return std::max<int64_t>(int64_t{last} - first + 1, 0); }
};

// The synthetic host: callbacks that follow HostConfig and count themselves.
struct FuzzHost : HostTables {
    HostConfig config;
    CompileRecord record{};
    ExportFormat format;  // the plug-in's own view of the record, for sizes
    int64_t videoCalls = 0;
    int64_t audioCalls = 0;
    size_t byteCodeAt = 0;
    std::vector<unsigned char> ownFrame;
    std::vector<unsigned char> ownBlock;
    char* ownBlockPointer = nullptr;

    explicit FuzzHost(const HostConfig& c)
        : HostTables(getAudioBlock, getMaxAudioBlockSize, getVideoFrame, nullptr), config(c) {
        record.videoEnabled = c.videoEnabled;
        record.audioEnabled = c.audioEnabled;
        record.width = c.width;
        record.height = c.height;
        record.timebaseRate = c.rate;
        record.timebaseScale = c.scale;
        record.audioRate = c.audioRate;
        record.bitsPerSample = c.bits;
        record.stereo = c.stereo;
        std::strcpy(record.outputPath, "C:\\fuzz\\clip.avi");
        record.firstFrame = c.first;
        record.lastFrame = c.last;
        record.hostCookie = static_cast<int32_t>(reinterpret_cast<intptr_t>(this));
        format.initFromRecord(callbacks, record);
    }

    static FuzzHost& from(int32_t cookie) { return *reinterpret_cast<FuzzHost*>(static_cast<intptr_t>(cookie)); }

    int32_t align() const { return format.blockAlign; }
    int32_t frameSamples() const { return format.framesToSamples(1); }
    int64_t frameAudioBytes() const { return std::max<int64_t>(int64_t{frameSamples()} * align(), 0); }
    int32_t maxBlock() const {
        if (config.maxBlockCode == 0)
            return static_cast<int32_t>(std::min<int64_t>(frameAudioBytes(), maxReportedAudioBlock));
        return std::min<int32_t>(config.maxBlockCode, maxReportedAudioBlock);
    }
    bool exactVideo() const {
        return !config.nullPixels && !config.leaveStride && config.width > 0 && config.height > 0 &&
               config.stride >= config.width * 4;
    }
    bool exactAudio() const {
        return config.exactAudio && (config.bits == 8 || config.bits == 16) && frameSamples() > 0 &&
               frameAudioBytes() <= maxBlock();
    }
    // The value of every pixel of a frame.
    static uint32_t pixel(int32_t frame) { return static_cast<uint32_t>(frame) ^ 0x5A000000u; }
    // The align() bytes of sample s (counted from the export's first frame);
    // exact audio has at most 4 bytes per sample.
    static uint32_t sampleValue(int64_t s) { return static_cast<uint32_t>(s) * 2654435761u; }
    void writeSample(unsigned char* to, int64_t s) const {
        const uint32_t v = sampleValue(s);
        std::memcpy(to, &v, static_cast<size_t>(align()));
    }
    bool holdsSample(const unsigned char* at, int64_t s) const {
        const uint32_t v = sampleValue(s);
        return std::memcmp(at, &v, static_cast<size_t>(align())) == 0;
    }

    // What one call delivers: the byte count and, for exact audio, numbered
    // samples; otherwise a byte pattern. At least as many bytes exist as are
    // reported, so the plug-in may read them all.
    int32_t nextByteCount() {
        if (exactAudio()) return static_cast<int32_t>(frameAudioBytes());
        int32_t code = config.byteCodes[byteCodeAt++ % config.byteCodes.size()];
        if (code == INT16_MIN) return 0;
        if (code == INT16_MIN + 1) return -static_cast<int32_t>(frameAudioBytes()) - 1;
        if (code == INT16_MAX) return maxBlock() + 4096;  // far over the largest block
        return static_cast<int32_t>(std::max<int64_t>(frameAudioBytes() + code, INT32_MIN));
    }

    static int32_t TARNELLO_CALL getVideoFrame(int32_t frame, void** pixels, int32_t* rowBytes, void*, int32_t,
                                               int32_t cookie) {
        FuzzHost& h = from(cookie);
        ++h.videoCalls;
        const HostConfig& c = h.config;
        if (c.nullPixels) {
            *pixels = nullptr;
            if (!c.leaveStride) *rowBytes = c.stride;
            return 0;
        }
        const int32_t stride = c.stride;
        unsigned char* target = static_cast<unsigned char*>(*pixels);
        // In place only when the rows fit the frame the host was given.
        const bool inPlace = !c.ownVideo && stride >= 0 && stride <= c.width * 4;
        const int64_t rows = std::max(c.height, 0);
        const int64_t rowBytes64 = std::max(stride, 0);
        if (!inPlace) {
            h.ownFrame.assign(static_cast<size_t>(rows * std::max<int64_t>(rowBytes64, int64_t{c.width} * 4) + 4),
                              0xEE);
            target = h.ownFrame.data();
            *pixels = target;
        }
        const uint32_t value = pixel(frame);
        for (int64_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < c.width; ++x) std::memcpy(target + y * rowBytes64 + 4 * x, &value, 4);
        }
        if (!c.leaveStride) *rowBytes = stride;
        return 0;
    }

    static int32_t TARNELLO_CALL getAudioBlock(int32_t frame, int32_t*, int32_t* byteCount, int32_t, char*** handle,
                                               int32_t cookie) {
        FuzzHost& h = from(cookie);
        ++h.audioCalls;
        const HostConfig& c = h.config;
        int32_t bytes = h.nextByteCount();
        *byteCount = bytes;
        if (c.nullAudio) {
            **handle = nullptr;
            return 0;
        }
        const int32_t capacity = h.format.audioBlockBytes;  // what the plug-in's buffer holds
        const bool own = c.ownAudio || bytes > capacity;
        unsigned char* target = reinterpret_cast<unsigned char*>(**handle);
        const size_t fill = static_cast<size_t>(std::max(bytes, 0));
        if (own) {
            h.ownBlock.assign(fill + 4, 0);
            target = h.ownBlock.data();
            h.ownBlockPointer = reinterpret_cast<char*>(target);
            if (c.replaceHandle)
                *handle = &h.ownBlockPointer;
            else
                **handle = h.ownBlockPointer;
        }
        if (h.exactAudio()) {
            const int64_t firstSample = (int64_t{frame} - c.first) * h.frameSamples();
            for (int64_t i = 0; i < h.frameSamples(); ++i) h.writeSample(target + i * h.align(), firstSample + i);
        } else {
            std::memset(target, static_cast<unsigned char>(frame), fill);
        }
        return 0;
    }

    static int32_t TARNELLO_CALL getMaxAudioBlockSize(int32_t cookie) { return from(cookie).maxBlock(); }
};

// The channel's view, exactly size bytes, with poisoned guard bytes behind.
struct GuardedView {
    std::vector<unsigned char> memory;
    int32_t size;

    explicit GuardedView(int32_t bytes) : memory(static_cast<size_t>(bytes) + guardBytes, 0), size(bytes) {
        std::memset(memory.data() + size, guardValue, guardBytes);
        ASAN_POISON_MEMORY_REGION(memory.data() + size, guardBytes);
    }
    ~GuardedView() { ASAN_UNPOISON_MEMORY_REGION(memory.data() + size, guardBytes); }
    bool guardIntact() {
        ASAN_UNPOISON_MEMORY_REGION(memory.data() + size, guardBytes);
        bool intact = true;
        for (int i = 0; i < guardBytes; ++i) intact = intact && memory[size + i] == guardValue;
        ASAN_POISON_MEMORY_REGION(memory.data() + size, guardBytes);
        return intact;
    }
};

void checkRing(const AudioServer& audio, int32_t emptyIndex) {
    const AudioBlockRing& ring = audio.ring();
    const int32_t align = audio.format().blockAlign;
    const int64_t most = align > 0 ? ring.blockBytes() / align : 0;
    check(ring.head()->prev == nullptr && ring.tail()->next == nullptr, "ring ends are linked");
    int count = 0;
    const AudioBlock* previousRead = nullptr;
    for (const AudioBlock* b = ring.head(); b != nullptr; b = b->next) {
        ++count;
        check(count <= audioRingBlocks, "more than 26 blocks in the ring");
        check(b->next == nullptr ? b == ring.tail() : b->next->prev == b, "ring links agree");
        check(b->sampleCount >= 0 && b->sampleCount <= most, "a block holds no more than its buffer");
        const bool empty = b->blockIndex == emptyIndex;
        if (empty) {
            check(previousRead == nullptr, "empty blocks only at the head");
            check(b->firstSample == 0 && b->sampleCount == 0, "an empty block holds nothing");
            continue;
        }
        if (previousRead != nullptr) {
            check(int64_t{b->blockIndex} == int64_t{previousRead->blockIndex} + 1, "consecutive block indices");
            check(b->firstSample == previousRead->endSample(), "contiguous samples");
        }
        previousRead = b;
    }
    check(count == audioRingBlocks, "26 blocks in the ring");
}

// One input's serving session.
class Session {
public:
    Session(FuzzHost& host, int32_t viewBytes)
        : host_(host),
          view_(viewBytes),
          audio_(host.callbacks, host.record, log_),
          video_(host.callbacks, host.record, log_),
          servers_{host.record, status_, audio_, video_} {
        channel_.view = reinterpret_cast<SharedBlock*>(view_.memory.data());
        channel_.size = viewBytes;
        std::strcpy(channel_.name, "clip.avi0");
        channel_.view->magic = sharedMagicOpen;
        channel_.view->version = sharedVersion;
        planSegments();
        for (int i = 0; i < segmentCount_; ++i) video_.registerFrame(firstFrame_[i]);
        emptyIndex_ = audio_.ring().head()->blockIndex;
    }
    ~Session() { channel_.view = nullptr; }  // the channel owns no object

    void request(uint8_t op, int32_t a, int32_t b);
    int64_t highestVideoFrame() const { return highestVideoFrame_; }

private:
    void planSegments() {
        const HostConfig& c = host_.config;
        firstFrame_[0] = c.first;
        lastFrame_[0] = c.last;
        firstSample_[0] = 0;
        if (c.split) {
            const int64_t frames = std::max<int64_t>(host_.config.exportFrames(), 1);
            const int32_t at = wrapAdd(c.first, c.splitOffset % frames);
            segmentCount_ = 2;
            lastFrame_[0] = wrapAdd(at, -1);
            firstFrame_[1] = at;
            lastFrame_[1] = c.last;
            firstSample_[1] = samplesInFramesWide(int64_t{at} - c.first, host_.format.audioRate,
                                                  host_.format.timebaseRate, host_.format.timebaseScale);
        }
    }
    void checkVideo(int64_t frame, int32_t lastReadBefore);
    void checkAudio(int64_t first, int32_t count, int64_t headFirstBefore);

    FuzzHost& host_;
    GuardedView view_;
    DiagLog log_;
    StatusWindow status_;
    AudioServer audio_;
    VideoServer video_;
    RequestServers servers_;
    IpcChannel channel_;
    int segmentCount_ = 1;
    int segment_ = 0;
    int32_t firstFrame_[2] = {};
    int32_t lastFrame_[2] = {};
    int64_t firstSample_[2] = {};
    int32_t emptyIndex_ = 0;
    int64_t highestVideoFrame_ = int64_t{INT32_MIN} - 1;  // none yet
};

// Operations: 0 video, 1 audio, 2 info, 3 an illegal type, 4 the next
// segment, 5 video near the last frame read, 6 audio near the window's end,
// 7 video near the segment's end, 8 audio near the window's start with any
// count, 9 video near the segment's start.
void Session::request(uint8_t op, int32_t a, int32_t b) {
    SharedBlock& block = *channel_.view;
    const int32_t segFirst = firstFrame_[segment_];
    const int64_t segSample = firstSample_[segment_];
    const AudioBlockRing& ring = audio_.ring();
    int32_t type = requestVideoFrame;
    int32_t p1 = a, p2 = b;
    switch (op % 10) {
        case 0:
            break;
        case 1:
            type = requestAudioSamples;
            break;
        case 2:
            type = requestStreamInfo;
            break;
        case 3:
            type = (a >= 0 && a <= 2) ? a + 3 : a;
            break;
        case 4:
            if (segment_ + 1 < segmentCount_) ++segment_;
            return;
        case 5:
            p1 = wrapAdd(int64_t{video_.lastFrameRead()} - segFirst, static_cast<int8_t>(a));
            break;
        case 6:
            type = requestAudioSamples;
            p1 = wrapAdd(ring.tail()->endSample() - segSample, static_cast<int16_t>(a));
            p2 = static_cast<uint16_t>(b);
            break;
        case 7:
            p1 = wrapAdd(int64_t{lastFrame_[segment_]} - segFirst, static_cast<int8_t>(a));
            break;
        case 8:
            type = requestAudioSamples;
            p1 = wrapAdd(ring.head()->firstSample - segSample, static_cast<int16_t>(a));
            break;
        case 9:
            p1 = static_cast<int8_t>(a);
            break;
    }

    block.requestType = type;
    block.param1 = p1;
    block.param2 = p2;
    std::memset(block.payload(), payloadSentinel, static_cast<size_t>(channel_.payloadBytes()));
    unsigned char header[sharedHeaderBytes];
    std::memcpy(header, &block, sizeof header);
    const int64_t headFirstBefore = ring.head()->firstSample;
    const uint8_t errorBefore = block.errorFlag;
    const int32_t lastReadBefore = video_.lastFrameRead();
    host_.videoCalls = 0;
    host_.audioCalls = 0;

    if (tracing()) {
        std::fprintf(stderr, "request type %d p1 %d p2 %d (segment %d, last read %d, window %lld..%lld)\n", type, p1,
                     p2, segment_, video_.lastFrameRead(), static_cast<long long>(ring.head()->firstSample),
                     static_cast<long long>(ring.tail()->endSample()));
    }
    dispatchRequest(servers_, channel_, segFirst, lastFrame_[segment_], segSample);
    if (tracing()) {
        std::fprintf(
            stderr, "  reply rowBytes %d frameBytes %d payload %02x %02x %02x %02x; host calls %lld video %lld audio\n",
            block.param2, block.param3, block.payload()[0], block.payload()[1], block.payload()[2], block.payload()[3],
            static_cast<long long>(host_.videoCalls), static_cast<long long>(host_.audioCalls));
        std::fprintf(stderr, "  ring");
        for (const AudioBlock* k = ring.head(); k != nullptr; k = k->next) {
            std::fprintf(stderr, " %d:%lld+%d", k->blockIndex, static_cast<long long>(k->firstSample), k->sampleCount);
        }
        std::fprintf(stderr, "\n");
    }

    check(view_.guardIntact(), "a byte written behind the view");
    const int64_t frames = host_.config.exportFrames();
    check(host_.videoCalls <= frames + 2, "video reads beyond the export's length");
    check(host_.audioCalls <= 2 * frames + 4, "audio reads beyond the export's length");
    checkRing(audio_, emptyIndex_);
    const auto* now = reinterpret_cast<const unsigned char*>(&block);
    check(block.magic == sharedMagicOpen && block.version == sharedVersion, "magic and version kept");
    check(block.requestType == type && (type == requestStreamInfo || block.param1 == p1),
          "the request fields are the client's");
    for (int reserved : {13, 14, 15, 45, 46, 47, 58, 59}) check(now[reserved] == 0, "reserved bytes stay zero");
    if (type == requestVideoFrame) {
        check(std::memcmp(now, header, 20) == 0 && std::memcmp(now + 28, header + 28, 32) == 0,
              "a video reply writes rowBytes and frameBytes only");
        check(block.param3 <= channel_.payloadBytes(), "frameBytes within the payload");
        // The client's number and the segment's start add up in 64 bits.
        const int64_t frame = int64_t{p1} + segFirst;
        highestVideoFrame_ = std::max<int64_t>(highestVideoFrame_, frame);
        checkVideo(frame, lastReadBefore);
    } else if (type == requestAudioSamples) {
        check(std::memcmp(now, header, sharedHeaderBytes) == 0, "an audio reply writes the payload only");
        checkAudio(p1 + segSample, p2, headFirstBefore);
    } else if (type == requestStreamInfo) {
        check(block.param1 == channel_.size && block.param2 == channel_.size, "blockSize is the view's size");
        check(block.frameCount == saturateToInt32(int64_t{lastFrame_[segment_]} - segFirst + 1), "frameCount");
        check(block.errorFlag == errorBefore, "info leaves errorFlag");
    } else {
        check(block.errorFlag == 1, "illegal request sets errorFlag");
        static const char text[] = "Illegal request\n";
        const size_t room = static_cast<size_t>(channel_.payloadBytes());
        if (room >= sizeof text) {
            check(std::memcmp(block.payload(), text, sizeof text) == 0, "illegal request text");
        } else if (room > 0) {
            check(block.payload()[room - 1] == '\0', "illegal request text cut with its terminator");
        }
    }
}

bool filledWith(const unsigned char* bytes, int64_t count, unsigned char value) {
    for (int64_t i = 0; i < count; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

// A frame is its own pixels, the filler of a backward jump (0x0A) or the end
// filler (0xFF); never another frame. Above the export's end the end filler
// (or the backward filler for a frame not after the last one read); with random access
// a frame inside it always its own pixels.
void Session::checkVideo(int64_t frame, int32_t lastReadBefore) {
    if (!host_.exactVideo()) return;
    const SharedBlock& block = *channel_.view;
    const HostConfig& c = host_.config;
    const int64_t packed = int64_t{c.width} * 4;
    const unsigned char* payload = channel_.view->payload();
    const bool fillShape = block.param2 == packed && block.param3 == packed * c.height;
    const bool endFill = fillShape && filledWith(payload, block.param3, 0xFF);
    const bool backwardFill = fillShape && filledWith(payload, block.param3, 0x0A);
    if (frame > c.last || frame < INT32_MIN) {  // past the end, or below any host number
        // An empty export starts with its last frame read above its end.
        const bool behind = compileSettings().randomAccess != 1 && frame <= lastReadBefore;
        check(endFill || (behind && backwardFill), "a frame beyond the export is the end filler");
        return;
    }
    bool own = block.param2 >= packed && int64_t{block.param3} == int64_t{block.param2} * c.height;
    const uint32_t value = FuzzHost::pixel(static_cast<int32_t>(frame));
    for (int64_t y = 0; own && y < c.height; ++y) {
        for (int32_t x = 0; own && x < c.width; ++x) {
            own = std::memcmp(payload + y * block.param2 + 4 * x, &value, 4) == 0;
        }
    }
    if (compileSettings().randomAccess == 1) {
        check(own, "random access serves the frame itself");
        return;
    }
    check(own || backwardFill, "a frame is its own pixels or the backward filler");
}

// The samples served are the host's, or silence; nothing behind them.
void Session::checkAudio(int64_t first, int32_t count, int64_t headFirstBefore) {
    const int32_t align = host_.align();
    const int32_t room = channel_.payloadBytes();
    const int64_t served = (count <= 0 || align <= 0) ? 0 : std::min<int64_t>(count, room / align);
    const unsigned char* payload = channel_.view->payload();
    check(filledWith(payload + served * align, room - served * align, payloadSentinel),
          "nothing written behind the samples served");
    if (!host_.exactAudio() || served == 0) return;
    const int64_t total = host_.config.exportFrames() * host_.frameSamples();
    if (compileSettings().randomAccess != 1 && first < headFirstBefore) {
        check(filledWith(payload, served * align, 0), "before the window: silence");
        return;
    }
    for (int64_t j = 0; j < served; ++j) {
        const int64_t s = first + j;
        const unsigned char* at = payload + j * align;
        check(s >= 0 && s < total ? host_.holdsSample(at, s) : filledWith(at, align, 0),
              "a sample is the host's or silence");
    }
}

std::string scratchRoot() {
    static std::string root = [] {
        char dir[] = "/tmp/request_stream_fuzz.XXXXXX";
        const char* made = mkdtemp(dir);
        check(made != nullptr, "no scratch directory");
        return std::string(made) + "/";
    }();
    return root;
}

std::vector<unsigned char> readAll(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool shown(const char* text) {
    for (const auto& m : platform::test::messages()) {
        if (m.text == text) return true;
    }
    return false;
}

void checkWav(const FuzzHost& host, int64_t highestVideoFrame) {
    const std::string path = platform::test::mapPath(wavPath);
    if (shown("Error creating wavfile")) return;
    const std::vector<unsigned char> file = readAll(path);
    check(file.size() >= 44, "the WAV file keeps its header");
    check(le32(file, 4) == file.size() - 8 && le32(file, 40) == file.size() - 44, "the WAV sizes match its length");
    if (!host.exactAudio()) return;
    // Whatever audio the client asked for besides: every block once, in
    // order, up to the highest frame asked for (at most the export's last).
    const int64_t upTo = std::min<int64_t>(highestVideoFrame, host.config.last);
    const int64_t blocks = std::max<int64_t>(upTo - host.config.first + 1, 0);
    const int64_t samples = blocks * host.frameSamples();
    check(static_cast<int64_t>(file.size()) == 44 + samples * host.align(), "the WAV holds every block once");
    for (int64_t s = 0; s < samples; ++s) {
        check(host.holdsSample(file.data() + 44 + s * host.align(), s), "the WAV holds the host's samples");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    if (!in.more(19)) return -1;
    HostConfig config;
    config.read(in);

    platform::test::setFileRoot(scratchRoot());
    platform::test::clearMessages();
    std::remove(platform::test::mapPath(wavPath).c_str());
    CompileSettings& settings = compileSettings();
    settings.setDefaults();
    settings.randomAccess = config.randomAccess;
    settings.saveWav = config.saveWav;
    settings.createLog = config.createLog;
    settings.splitSource = config.split ? 1 : 0;
    std::strcpy(settings.wavPath, wavPath);

    FuzzHost host(config);
    if (tracing()) {
        std::fprintf(stderr,
                     "host %dx%d stride %d own %d leave %d null %d; audio %d bits stereo %d rate %d, %d/%d, max "
                     "block %d exact %d; frames %d..%d random %d wav %d log %d split %d at +%d\n",
                     config.width, config.height, config.stride, config.ownVideo, config.leaveStride, config.nullPixels,
                     config.bits, config.stereo, config.audioRate, config.rate, config.scale, host.maxBlock(),
                     host.exactAudio(), config.first, config.last, config.randomAccess, config.saveWav,
                     config.createLog, config.split, config.splitOffset);
    }
    const int32_t viewBytes = channelBlockSize(host.record, host.maxBlock());
    if (viewBytes < sharedHeaderBytes) return 0;  // such a channel is refused at its open
    int64_t highestVideoFrame = 0;
    {
        Session session(host, viewBytes);
        for (int i = 0; i < maxRequests && in.more(9); ++i) {
            const uint8_t op = in.u8();
            const int32_t a = in.i32();
            const int32_t b = in.i32();
            session.request(op, a, b);
        }
        highestVideoFrame = session.highestVideoFrame();
    }  // the servers are gone: the WAV file is finalized, the log closed
    if (config.saveWav) checkWav(host, highestVideoFrame);
    for (int n = 0; n < 12; ++n) {
        std::remove(platform::test::mapPath(("c:\\LogFile" + std::to_string(n) + ".log").c_str()).c_str());
    }
    return 0;
}
