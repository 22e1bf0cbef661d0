// The client's Matroska stream for any channel the client takes: any size,
// rate and scale (a frame a nanosecond or one in 68 years), any audio rate
// (fewer samples than frames too), format, colour and layout, and any
// frame count. Every frame goes in, the stream ends, and the tests' own
// EBML reader reads it all without an error: every picture and every
// sample, each track's times never going back, and in the indexed layout
// the Segment's size, the SeekHead's entries and a cue point for every
// picture.
//
// Input: the channel (Channel::read: 16 bytes), then one byte per frame
// that fills its picture.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "doubles/ebml_reader.h"
#include "client/channel/channel_info.h"
#include "client/outputs/matroska_segment_writer.h"
#include "host_api/export_format.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "matroska_stream_fuzz: %s\n", what);
        std::abort();
    }
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | u8();
        return v;
    }
    bool more() const { return at < size; }
};

class BufferSink : public MatroskaSink {
public:
    bool write(const unsigned char* data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    bool rewrite(uint64_t position, const unsigned char* data, size_t n) override {
        if (position + n > bytes.size()) return false;
        std::copy(data, data + n, bytes.begin() + static_cast<std::ptrdiff_t>(position));
        return true;
    }
    std::vector<unsigned char> bytes;
};

constexpr int64_t maxFrameSamples = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t shape = in.u8();
    const PixelFormat formats[] = {PixelFormat::bgra, PixelFormat::yuv420p, PixelFormat::nv12, PixelFormat::yuv422p};
    StreamPictures pictures;
    pictures.format = formats[shape & 3];
    pictures.matrix = (shape & 4) != 0 ? ColourMatrix::bt709 : ColourMatrix::bt601;
    pictures.range = (shape & 8) != 0 ? ColourRange::full : ColourRange::limited;
    const MatroskaLayout layout = (shape & 16) != 0 ? MatroskaLayout::indexed : MatroskaLayout::live;
    ChannelInfo info;
    const bool video = (shape & 32) == 0;
    info.width = video ? 1 + in.u8() % 40 : 0;
    info.height = video ? 1 + in.u8() % 40 : 0;
    info.rate = static_cast<int32_t>(in.u32() & 0x7FFFFFFF);
    info.scale = static_cast<int32_t>(in.u32() & 0x7FFFFFFF);
    info.audioRate = static_cast<int32_t>(in.u32() & 0x7FFFFFFF);
    info.frameCount = in.u8();
    info.stereo = (shape & 64) != 0 ? 1 : 0;
    info.sixteenBit = (shape & 128) != 0 ? 1 : 0;
    if (info.rate < 1 || info.scale < 1) return 0;
    // As the client's reply check takes them: a frame's audio fits a reply.
    if (info.audioRate > 0 && samplesInFramesWide(1, info.audioRate, info.rate, info.scale) > maxFrameSamples) return 0;
    info.audioSampleCount =
        info.audioRate == 0
            ? 0
            : static_cast<int32_t>(std::min<int64_t>(
                  samplesInFramesWide(info.frameCount, info.audioRate, info.rate, info.scale), INT32_MAX));
    if (!info.hasVideo() && !info.hasAudio()) return 0;

    BufferSink sink;
    MatroskaSegmentWriter stream(info, sink, layout, pictures, "fuzz");
    check(stream.begin(), "the headers");
    const size_t pictureBytes =
        video ? static_cast<size_t>(PictureLayout(pictures.format, info.width, info.height).frameBytes()) : 0;
    std::vector<unsigned char> picture(pictureBytes);
    std::vector<unsigned char> audio;
    int64_t audioBytes = 0;
    for (int32_t n = 0; n < info.frameCount; ++n) {
        std::fill(picture.begin(), picture.end(), in.u8());
        const int32_t first = info.frameAudioStart(n);
        const int32_t end = info.hasAudio() ? info.frameAudioStart(n + 1) : first;
        check(end >= first, "a frame's audio runs forward");
        audio.assign(static_cast<size_t>(end - first) * static_cast<size_t>(info.blockAlign()),
                     static_cast<unsigned char>(n));
        audioBytes += static_cast<int64_t>(audio.size());
        check(stream.writeFrame(n, picture.data(), picture.size(), first, audio.data(), audio.size()), "a frame");
    }
    check(stream.finish(), "the end");

    const ebmlread::Stream s = ebmlread::summarize(sink.bytes);
    check(s.doc.error.empty(), "the stream reads without an error");
    check(s.doc.cut.empty(), "the stream is whole");
    std::map<uint64_t, int64_t> blocks, bytes;
    std::map<uint64_t, uint64_t> last;
    for (const ebmlread::Cluster& cluster : s.clusters) {
        for (const ebmlread::Block& b : cluster.blocks) {
            check(b.flags == 0x80, "every block a keyframe without lacing");
            check(b.time() >= last[b.track], "a track's times never go back");
            last[b.track] = b.time();
            blocks[b.track]++;
            bytes[b.track] += static_cast<int64_t>(b.dataBytes);
        }
    }
    const uint64_t audioTrack = video ? 2 : 1;
    if (video) {
        check(blocks[1] == info.frameCount, "every picture");
        check(bytes[1] == static_cast<int64_t>(pictureBytes) * info.frameCount, "every picture's bytes");
    }
    check(bytes[audioTrack] == audioBytes, "every sample");
    if (layout == MatroskaLayout::indexed) {
        check(!s.segmentUnknownSize && s.segmentStart + s.segmentSize == sink.bytes.size(), "the Segment's size");
        check(s.seeks.count(0x1549A966) == 1 && s.seeks.at(0x1549A966) == s.positions.at(0x1549A966),
              "the Info's entry");
        check(s.seeks.count(0x1654AE6B) == 1 && s.seeks.at(0x1654AE6B) == s.positions.at(0x1654AE6B),
              "the Tracks' entry");
        check(s.cues.size() == static_cast<size_t>(blocks[video ? 1 : audioTrack]), "a cue point for every picture");
        if (!s.cues.empty()) check(s.seeks.count(0x1C53BB6B) == 1, "the Cues' entry");
    } else {
        check(s.segmentUnknownSize && !s.hasCues, "the live layout");
    }
    return 0;
}
