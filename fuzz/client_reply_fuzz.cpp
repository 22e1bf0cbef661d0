// A server's replies against the reference client's handling of them: the
// info reply, then video and audio replies, each with any header, any
// rowBytes and frameBytes and any payload bytes, in a section of any size
// that ends at a guard page (reading past the section faults). The client's
// part runs as the commands run it: the reply's header and fields checked,
// and only replies that pass used (the frame checked and packed, the audio
// split into requests that fit the payload and checked, both written into a
// NUT stream, the WAV header made).
//
// After an info reply that passes: a frame fits the payload, an audio
// request of the chunk's size fits it too, each frame's audio range lies in
// the announced count and holds no more than a frame may, and the WAV
// header's byte rate is the rate times the sample frame, not cut to 32
// bits. The bytes behind the announced block (up to the section's end) are
// poisoned: nothing may read them.
//
// Input: the section's size (2 bytes), the info reply (ClientReplyFuzz
// Fields::read), then replies of 8 bytes each (Reply).
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/outputs/nut_muxer.h"
#include "client/channel/reply_check.h"
#include "client/outputs/nut_segment_writer.h"
#include "host_api/export_format.h"
#include "client/channel/channel_info.h"
#include "client/pull/timeline_check.h"
#include "client/outputs/wav_output.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "client_reply_fuzz: %s\n", what);
        std::abort();
    }
}

constexpr size_t largestSection = 64 * 1024 + sharedHeaderBytes;
constexpr int maxReplies = 64;
constexpr size_t maxStreamAudio = 256 * 1024;  // the audio of a frame the fuzzer puts into the stream
constexpr int64_t maxCheckedSamples = 65536;   // of a frame's audio

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more(size_t n) const { return at_ + n <= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    int32_t i32() { return static_cast<int32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A 32-bit field: mostly the value a sound server writes, else one of the
// values a broken one writes.
int32_t field(Reader& in, int32_t sound) {
    const uint8_t pick = in.u8();
    if (pick < 144) return sound;
    switch (pick % 8) {
        case 0:
            return static_cast<int32_t>(int64_t{sound} + static_cast<int8_t>(in.u8()));
        case 1:
            return 0;
        case 2:
            return -1;
        case 3:
            return INT32_MIN;
        case 4:
            return INT32_MAX;
        case 5:
            return static_cast<int32_t>(static_cast<uint32_t>(sound) * 2);
        case 6:
            return static_cast<int8_t>(in.u8());
        default:
            return in.i32();
    }
}

uint8_t byteField(Reader& in, uint8_t sound) {
    const uint8_t pick = in.u8();
    return pick < 160 ? sound : static_cast<uint8_t>(pick * 7);
}

// The section: whole pages, its last byte right before a page that faults.
class GuardedSection {
public:
    explicit GuardedSection(size_t bytes) : bytes_(bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (bytes + page - 1) / page * page;
        base_ = static_cast<unsigned char*>(
            mmap(nullptr, pages_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        check(base_ != MAP_FAILED, "no memory for the section");
        check(mprotect(base_ + pages_, page, PROT_NONE) == 0, "no guard page");
        guardPage_ = page;
    }
    ~GuardedSection() {
        unpoison();
        munmap(base_, pages_ + guardPage_);
    }
    SharedBlock& block() { return *reinterpret_cast<SharedBlock*>(base_ + pages_ - bytes_); }
    unsigned char* bytes() { return base_ + pages_ - bytes_; }
    // Nothing behind the announced block may be read.
    void poisonFrom(size_t offset) {
        poisoned_ = offset;
        ASAN_POISON_MEMORY_REGION(bytes() + offset, bytes_ - offset);
    }
    void unpoison() {
        if (poisoned_ < bytes_) ASAN_UNPOISON_MEMORY_REGION(bytes() + poisoned_, bytes_ - poisoned_);
        poisoned_ = bytes_;
    }

private:
    size_t bytes_;
    size_t pages_ = 0;
    size_t guardPage_ = 0;
    size_t poisoned_ = SIZE_MAX;
    unsigned char* base_ = nullptr;
};

// The header fields every reply carries.
void writeHeader(Reader& in, SharedBlock& b) {
    b.magic = field(in, sharedMagicOpen);
    b.version = field(in, sharedVersion);
    b.errorFlag = byteField(in, 0);
}

// The info reply of a sound server for this section, with any field broken.
void writeInfo(Reader& in, SharedBlock& b, size_t sectionBytes) {
    static const int32_t rates[4][2] = {{25, 1}, {30000, 1001}, {24, 1}, {1, 1}};
    static const int32_t audioRates[4] = {48000, 44100, 8000, 0};
    const uint8_t shape = in.u8();
    const int32_t side = 1 + (shape & 31);
    const int32_t rate = rates[(shape >> 5) & 3][0];
    const int32_t scale = rates[(shape >> 5) & 3][1];
    const int32_t audioRate = audioRates[in.u8() & 3];
    const int32_t frames = in.u8();
    writeHeader(in, b);
    b.param1 = field(in, static_cast<int32_t>(sectionBytes));
    b.param2 = field(in, b.param1);
    b.param3 = field(in, side);
    b.height = field(in, side / 2 + 1);
    b.rate = field(in, rate);
    b.scale = field(in, scale);
    b.frameCount = field(in, frames);
    b.pixelType = byteField(in, pixelTypeBgra32);
    b.audioRate = field(in, audioRate);
    b.audioSampleCount =
        field(in, audioRate == 0 ? 0 : saturateToInt32(samplesInFramesWide(frames, audioRate, rate, scale)));
    b.stereo = byteField(in, audioRate == 0 ? 0 : shape >> 7);
    b.sixteenBit = byteField(in, audioRate == 0 ? 0 : 1);
}

class CountingSink : public NutSink {
public:
    bool write(const unsigned char*, size_t bytes) override {
        written += bytes;
        return true;
    }
    size_t written = 0;
};

void checkInfoInvariants(const ChannelInfo& info, size_t payload) {
    if (info.hasVideo()) check(uint64_t(int64_t{info.width} * info.height) * 4 <= payload, "a frame fits");
    if (!info.hasAudio()) return;
    const int32_t chunk = audioChunkSamples(info, payload);
    check(chunk >= 1 && uint64_t(chunk) * info.blockAlign() <= payload, "an audio request fits");
    const auto header = wavHeader(info.audioRate, info.channels(), info.bitsPerSample(), 0);
    const uint32_t byteRate = header[28] | header[29] << 8 | header[30] << 16 | uint32_t{header[31]} << 24;
    check(byteRate == uint64_t(info.audioRate) * info.blockAlign(), "the WAV byte rate is whole");
    const int32_t probes[] = {0, 1, 2, info.frameCount / 2, info.frameCount - 1};
    for (int32_t n : probes) {
        if (n < 0 || n >= info.frameCount) continue;  // the frames a walk asks for
        const int64_t start = info.frameAudioStart(n);
        const int64_t end = info.frameAudioStart(n + 1);
        check(start >= 0 && start <= end && end <= info.audioSampleCount, "a frame's audio lies in the count");
        check((end - start) * info.blockAlign() <= maxFrameAudioBytes, "a frame's audio fits the client's memory");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    if (!in.more(4)) return -1;
    const size_t sectionBytes = std::min<size_t>(sharedHeaderBytes + 4 * size_t{in.u16()}, largestSection);
    GuardedSection section(sectionBytes);
    SharedBlock& block = section.block();
    writeInfo(in, block, sectionBytes);

    // The client's part, as the commands do it.
    if (!checkReplyHeader(block, "info reply").ok) return 0;
    ChannelInfo info;
    if (!readInfoReply(block, sectionBytes, info).ok) return 0;
    const size_t payload = static_cast<size_t>(info.blockSize - sharedHeaderBytes);
    checkInfoInvariants(info, payload);
    section.poisonFrom(static_cast<size_t>(info.blockSize));
    if (!info.hasVideo() && !info.hasAudio()) return 0;

    CountingSink sink;
    NutSegmentWriter stream(info, sink);
    check(stream.begin(), "the stream's headers");
    const int32_t chunk = audioChunkSamples(info, payload);
    const AudioShape audioShape{info.bitsPerSample(), info.channels(), info.audioSampleCount};
    std::vector<unsigned char> picture(info.hasVideo() ? static_cast<size_t>(info.rawFrameBytes()) : 0);
    std::vector<unsigned char> audio;
    unsigned char* bytes = block.payload();
    int32_t frame = 0;
    for (int i = 0; i < maxReplies && frame < info.frameCount && in.more(8); ++i) {
        // The server's next reply: the header, then video or audio.
        writeHeader(in, block);
        const uint8_t fill = in.u8();
        std::memset(bytes, fill, payload);
        if (!checkReplyHeader(block, "video reply").ok) break;
        if (info.hasVideo()) {
            const int32_t rowBytes = field(in, info.width * 4 + (fill & 3) * 4);
            block.param2 = rowBytes;
            block.param3 = field(in, static_cast<int32_t>(int64_t{info.height} * rowBytes));
            FrameShape shape;
            if (!readVideoReply(block, info, payload, shape).ok) break;
            check(shape.frameBytes >= 0 && static_cast<size_t>(shape.frameBytes) <= payload,
                  "the frame is in the payload");
            checkFrame(bytes, payload, shape, frame);
            packFrame(bytes, payload, shape, picture.data());
        }
        audio.clear();
        const int64_t end = info.frameAudioStart(frame + 1);
        // The first requests of a long frame's audio: enough to cover the
        // splitting, few enough to keep an input quick.
        const int64_t start = info.frameAudioStart(frame);
        for (int64_t at = start; at < end && at - start < maxCheckedSamples; at += chunk) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(chunk, end - at));
            const size_t partBytes = static_cast<size_t>(n) * info.blockAlign();
            check(partBytes <= payload, "an audio request fits the payload");
            checkAudio(bytes, partBytes, audioShape, static_cast<int32_t>(at), n, 0);
            if (audio.size() + partBytes <= maxStreamAudio) audio.insert(audio.end(), bytes, bytes + partBytes);
        }
        check(stream.writeFrame(frame, picture.data(), picture.size(), info.frameAudioStart(frame), audio.data(),
                                audio.size()),
              "a frame into the stream");
        ++frame;
    }
    check(stream.finish() && sink.written > 0, "the stream's end");
    return 0;
}
