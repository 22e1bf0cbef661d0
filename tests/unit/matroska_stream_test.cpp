// The client's Matroska stream against the format's rules: EBML's IDs, sizes
// and the unknown size, the track of each pixel format with its colour, the
// live layout (nothing sized that is not known, nothing written over), the
// indexed one (SeekHead, Cues, Duration, the Segment's size, and a valid
// file at every step of its end), timestamps as the NUT stream has them,
// blocks in time order, the Cues' memory; read back by the tests' own
// reader and by ffprobe, ffmpeg, mpv and mkvtoolnix, readers that share no
// code with each other but the decoders of ffmpeg's and mpv's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/channel/channel_info.h"
#include "client/outputs/ebml_writer.h"
#include "client/outputs/matroska_segment_writer.h"
#include "doubles/ebml_reader.h"
#include "support/reader_programs.h"

namespace {

using readers::fileBytes;
using readers::outputOf;
using readers::save;
using readers::ScratchDir;

// The bytes in order; each rewrite written over them in place.
struct BufferSink : MatroskaSink {
    std::vector<unsigned char> bytes;
    int rewrites = 0;
    // Every state of the stream from the first rewrite on (a copy after each
    // write and rewrite), when kept.
    bool keepStates = false;
    std::vector<std::vector<unsigned char>> states;

    bool write(const unsigned char* data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
        if (keepStates) states.push_back(bytes);
        return true;
    }
    bool rewrite(uint64_t position, const unsigned char* data, size_t n) override {
        rewrites++;
        if (position + n > bytes.size()) return false;
        std::copy(data, data + n, bytes.begin() + static_cast<std::ptrdiff_t>(position));
        if (keepStates) states.push_back(bytes);
        return true;
    }
};

ChannelInfo channelInfo(int32_t width, int32_t height, int32_t rate, int32_t scale, int32_t frames, int32_t audioRate,
                        int32_t channels, int32_t bits) {
    ChannelInfo info;
    info.width = width;
    info.height = height;
    info.rate = rate;
    info.scale = scale;
    info.frameCount = frames;
    info.audioRate = audioRate;
    info.stereo = channels == 2 ? 1 : 0;
    info.sixteenBit = bits == 16 ? 1 : 0;
    info.audioSampleCount = static_cast<int32_t>(int64_t{frames} * audioRate * scale / (rate == 0 ? 1 : rate));
    return info;
}

StreamPictures picturesOf(PixelFormat format, int32_t height, ColourMatrix matrix = ColourMatrix::automatic,
                          ColourRange range = ColourRange::limited) {
    return {format, matrixFor(matrix, height), range};
}

// Pictures and audio whose bytes say which frame and sample they belong to.
std::vector<unsigned char> picture(const ChannelInfo& info, PixelFormat format, int32_t frame) {
    std::vector<unsigned char> p(static_cast<size_t>(PictureLayout(format, info.width, info.height).frameBytes()));
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(frame * 7 + i);
    return p;
}
std::vector<unsigned char> audio(const ChannelInfo& info, int32_t first, int32_t end) {
    std::vector<unsigned char> a(static_cast<size_t>(end - first) * info.blockAlign());
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(first * 3 + i);
    return a;
}

// All of a segment's audio, as its frames carry it.
std::vector<unsigned char> segmentAudio(const ChannelInfo& info) {
    std::vector<unsigned char> all;
    for (int32_t n = 0; n < info.frameCount && info.hasAudio(); ++n) {
        const auto a = audio(info, info.frameAudioStart(n), info.frameAudioStart(n + 1));
        all.insert(all.end(), a.begin(), a.end());
    }
    return all;
}

const std::string app = "tarnello-client test";

// The first `frames` frames of the segment through MatroskaSegmentWriter,
// as pull writes them; finished unless told otherwise.
void writeSegment(BufferSink& sink, const ChannelInfo& info, MatroskaLayout layout, const StreamPictures& pictures,
                  int32_t frames = -1, bool finish = true) {
    MatroskaSegmentWriter stream(info, sink, layout, pictures, app);
    EXPECT_TRUE(stream.begin());
    for (int32_t n = 0; n < (frames < 0 ? info.frameCount : frames); ++n) {
        const auto p = picture(info, pictures.format, n);
        const int32_t first = info.frameAudioStart(n);
        const auto a = info.hasAudio() ? audio(info, first, info.frameAudioStart(n + 1)) : std::vector<unsigned char>();
        EXPECT_TRUE(stream.writeFrame(n, p.data(), p.size(), first, a.data(), a.size()));
    }
    if (!finish) return;
    sink.keepStates = true;
    EXPECT_TRUE(stream.finish());
    sink.keepStates = false;
}

std::vector<unsigned char> segmentStream(const ChannelInfo& info, MatroskaLayout layout,
                                         const StreamPictures& pictures) {
    BufferSink sink;
    writeSegment(sink, info, layout, pictures);
    return sink.bytes;
}

std::vector<unsigned char> bytesOf(std::initializer_list<int> values) {
    std::vector<unsigned char> out;
    for (int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

// Microseconds of frame n, or of sample s, rounded to the nearest.
uint64_t frameMicros(const ChannelInfo& info, int64_t n) {
    return static_cast<uint64_t>(std::llround(static_cast<long double>(n) * info.scale * 1000000 / info.rate));
}
uint64_t sampleMicros(const ChannelInfo& info, int64_t s) {
    return static_cast<uint64_t>(std::llround(static_cast<long double>(s) * 1000000 / info.audioRate));
}

TEST(MatroskaStream, EbmlIdsSizesAndNumbers) {
    // Sizes in the fewest bytes, never the form of all ones (an unknown size).
    const std::pair<uint64_t, std::vector<unsigned char>> sizes[] = {
        {0, bytesOf({0x80})},
        {126, bytesOf({0xFE})},
        {127, bytesOf({0x40, 0x7F})},
        {16382, bytesOf({0x7F, 0xFE})},
        {16383, bytesOf({0x20, 0x3F, 0xFF})},
        {(uint64_t{1} << 28) - 2, bytesOf({0x1F, 0xFF, 0xFF, 0xFE})},
        {ebmlMaxSize, bytesOf({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})},
    };
    for (const auto& s : sizes) {
        std::vector<unsigned char> out;
        putEbmlSize(out, s.first);
        EXPECT_EQ(out, s.second) << s.first;
        EXPECT_EQ(ebmlSizeBytes(s.first), static_cast<int>(s.second.size())) << s.first;
    }
    std::vector<unsigned char> out;
    putEbmlSize(out, 5, 8);  // a size kept 8 bytes long, to be written over
    EXPECT_EQ(out, bytesOf({0x01, 0, 0, 0, 0, 0, 0, 5}));
    out.clear();
    putEbmlUnknownSize(out);
    EXPECT_EQ(out, bytesOf({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // IDs as written, 1 to 4 bytes.
    const std::pair<uint32_t, std::vector<unsigned char>> ids[] = {
        {0xA3, bytesOf({0xA3})},
        {0x4286, bytesOf({0x42, 0x86})},
        {0x2AD7B1, bytesOf({0x2A, 0xD7, 0xB1})},
        {0x1A45DFA3, bytesOf({0x1A, 0x45, 0xDF, 0xA3})},
    };
    for (const auto& id : ids) {
        out.clear();
        putEbmlId(out, id.first);
        EXPECT_EQ(out, id.second) << id.first;
    }
    // Unsigned integers in the fewest big-endian bytes, 0 in one; a double in 8.
    out.clear();
    putEbml(out, EbmlElement::unsignedInteger(0xD7, 0));
    EXPECT_EQ(out, bytesOf({0xD7, 0x81, 0x00}));
    out.clear();
    putEbml(out, EbmlElement::unsignedInteger(0x2AD7B1, 1000));
    EXPECT_EQ(out, bytesOf({0x2A, 0xD7, 0xB1, 0x82, 0x03, 0xE8}));
    out.clear();
    putEbml(out, EbmlElement::unsignedInteger(0x53AC, 300, 8));
    EXPECT_EQ(out, bytesOf({0x53, 0xAC, 0x88, 0, 0, 0, 0, 0, 0, 0x01, 0x2C}));
    out.clear();
    putEbml(out, EbmlElement::floating(0xB5, 48000));
    EXPECT_EQ(out, bytesOf({0xB5, 0x88, 0x40, 0xE7, 0x70, 0, 0, 0, 0, 0}));
    // A master's size is its children's; a Void of exactly the bytes asked for.
    const EbmlElement master =
        EbmlElement::master(0xE1, {EbmlElement::unsignedInteger(0x9F, 2), EbmlElement::string(0x86, "A_PCM/INT/LIT")});
    EXPECT_EQ(master.dataBytes(), 3u + 15u);
    EXPECT_EQ(master.totalBytes(), 20u);
    for (uint64_t bytes : {2u, 11u, 21u, 128u}) {
        out.clear();
        putEbml(out, EbmlElement::voidOf(bytes));
        EXPECT_EQ(out.size(), bytes);
        EXPECT_EQ(out[0], 0xEC);
    }
}

// The EBML header, the Info and the tracks, for each pixel format and the
// colour it was converted with: the FourCC that ffmpeg's reader maps to the
// format, and for YUV the Colour element with the matrix, range, transfer,
// primaries (those of 625 lines at 576), subsampling and siting; for BGRA
// no Colour at all.
TEST(MatroskaStream, TheTrackSaysThePixelFormatAndItsColour) {
    struct Case {
        const char* name;
        PixelFormat format;
        int32_t width, height;
        ColourMatrix matrix;
        ColourRange range;
        const char* fourcc;
        // MatrixCoefficients, Range, TransferCharacteristics, Primaries,
        // ChromaSubsamplingHorz/Vert, ChromaSitingHorz/Vert; matrix 0: no Colour.
        uint64_t matrixCode, rangeCode, transfer, primaries, subH, subV, sitH, sitV;
    };
    const Case cases[] = {
        {"bgra 1080p", PixelFormat::bgra, 1920, 1080, ColourMatrix::automatic, ColourRange::limited, "BGRA", 0, 0, 0, 0,
         0, 0, 0, 0},
        {"yuv420p 1080p", PixelFormat::yuv420p, 1920, 1080, ColourMatrix::automatic, ColourRange::limited, "I420", 1, 1,
         1, 1, 1, 1, 1, 2},
        {"nv12 576 lines", PixelFormat::nv12, 720, 576, ColourMatrix::automatic, ColourRange::limited, "NV12", 6, 1, 6,
         5, 1, 1, 1, 2},
        {"yuv422p 480 lines full", PixelFormat::yuv422p, 720, 480, ColourMatrix::automatic, ColourRange::full, "Y42B",
         6, 2, 6, 6, 1, 0, 1, 1},
        {"yuv420p 576 lines as bt709", PixelFormat::yuv420p, 720, 576, ColourMatrix::bt709, ColourRange::limited,
         "I420", 1, 1, 1, 1, 1, 1, 1, 2},
        {"yuv420p 720p as bt601", PixelFormat::yuv420p, 1280, 720, ColourMatrix::bt601, ColourRange::full, "I420", 6, 2,
         6, 6, 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        for (MatroskaLayout layout : {MatroskaLayout::live, MatroskaLayout::indexed}) {
            const ChannelInfo info = channelInfo(c.width, c.height, 30000, 1001, 1, 44100, 1, 8);
            const ebmlread::Stream s =
                ebmlread::summarize(segmentStream(info, layout, picturesOf(c.format, c.height, c.matrix, c.range)));
            ASSERT_EQ(s.doc.error, "") << c.name;
            EXPECT_EQ(s.doc.cut, "") << c.name;
            EXPECT_EQ(s.docType, "matroska");
            const std::map<uint32_t, uint64_t> header{{0x4286, 1}, {0x42F7, 1}, {0x42F2, 4},
                                                      {0x42F3, 8}, {0x4287, 4}, {0x4285, 2}};
            EXPECT_EQ(s.header, header);
            EXPECT_EQ(s.timestampScale, 1000u);
            EXPECT_EQ(s.muxingApp, app);
            EXPECT_EQ(s.writingApp, app);
            ASSERT_EQ(s.tracks.size(), 2u) << c.name;
            const ebmlread::Track& v = s.tracks[0];
            EXPECT_EQ(v.number, 1u);
            EXPECT_EQ(v.uid, 1u);
            EXPECT_EQ(v.type, 1u);
            EXPECT_EQ(v.lacing, 0u);
            EXPECT_EQ(v.language, "und");
            EXPECT_EQ(v.codec, "V_UNCOMPRESSED");
            EXPECT_EQ(v.defaultDuration, 33366667u);  // 1001/30000 s in nanoseconds, rounded
            EXPECT_EQ(v.width, static_cast<uint64_t>(c.width));
            EXPECT_EQ(v.height, static_cast<uint64_t>(c.height));
            EXPECT_EQ(v.fourcc, c.fourcc) << c.name;
            EXPECT_EQ(v.hasColour, c.matrixCode != 0) << c.name;
            if (c.matrixCode != 0) {
                const std::map<uint32_t, uint64_t> colour{
                    {0x55B1, c.matrixCode}, {0x55B2, 8},          {0x55B3, c.subH},
                    {0x55B4, c.subV},       {0x55B7, c.sitH},     {0x55B8, c.sitV},
                    {0x55B9, c.rangeCode},  {0x55BA, c.transfer}, {0x55BB, c.primaries}};
                EXPECT_EQ(v.colour, colour) << c.name;
            }
            const ebmlread::Track& a = s.tracks[1];
            EXPECT_EQ(a.number, 2u);
            EXPECT_EQ(a.type, 2u);
            EXPECT_EQ(a.codec, "A_PCM/INT/LIT");  // 8 bits unsigned, 16 signed, as the codec's mapping says
            EXPECT_EQ(a.samplingFrequency, 44100.0);
            EXPECT_EQ(a.channels, 1u);
            EXPECT_EQ(a.bitDepth, 8u);
            EXPECT_EQ(a.defaultDuration, 0u);
        }
    }
}

// For a pipe: the Segment and every cluster of unknown size, no SeekHead,
// no Cues, no Void; every frame one cluster behind the Tracks; nothing is
// ever written over, and the stream read after any frame holds all frames
// up to it.
TEST(MatroskaStream, TheLiveLayoutIsWrittenStrictlyForward) {
    const ChannelInfo info = channelInfo(8, 4, 25, 1, 6, 48000, 2, 16);
    BufferSink sink;
    writeSegment(sink, info, MatroskaLayout::live, picturesOf(PixelFormat::yuv420p, 4));
    EXPECT_EQ(sink.rewrites, 0);
    // Nothing at the end: the stream's last byte is the last frame's.
    EXPECT_TRUE(sink.states.empty());
    const ebmlread::Stream s = ebmlread::summarize(sink.bytes);
    ASSERT_EQ(s.doc.error, "");
    EXPECT_EQ(s.doc.cut, "");
    EXPECT_TRUE(s.segmentUnknownSize);
    EXPECT_FALSE(s.hasDuration);
    EXPECT_FALSE(s.hasCues);
    EXPECT_EQ(s.voids, 0);
    ASSERT_GE(s.order.size(), 2u);
    EXPECT_EQ(s.order[0], 0x1549A966u);  // Info
    EXPECT_EQ(s.order[1], 0x1654AE6Bu);  // Tracks
    ASSERT_EQ(s.clusters.size(), 6u);
    EXPECT_EQ(s.order.size(), 8u);
    for (size_t n = 0; n < s.clusters.size(); ++n) {
        const ebmlread::Cluster& c = s.clusters[n];
        EXPECT_TRUE(c.unknownSize) << n;
        ASSERT_EQ(c.blocks.size(), 2u) << n;
        EXPECT_EQ(c.time, n * 40000) << n;
        const auto p = picture(info, PixelFormat::yuv420p, static_cast<int32_t>(n));
        const ebmlread::Block& v = c.blocks[0];
        EXPECT_EQ(v.track, 1u);
        EXPECT_EQ(v.flags, 0x80u);  // a keyframe, no lacing
        EXPECT_TRUE(std::equal(p.begin(), p.end(), sink.bytes.begin() + static_cast<std::ptrdiff_t>(v.dataStart)) &&
                    v.dataBytes == p.size())
            << n;
        EXPECT_EQ(c.blocks[1].track, 2u);
        EXPECT_EQ(c.blocks[1].dataBytes, 1920u * 4);
    }
    // Cut after each cluster, the stream reads to that cluster, with no error.
    for (size_t n = 1; n < s.clusters.size(); ++n) {
        const size_t end = static_cast<size_t>(s.segmentStart + s.clusters[n].position);
        const ebmlread::Stream part = ebmlread::summarize({sink.bytes.begin(), sink.bytes.begin() + end});
        EXPECT_EQ(part.doc.error, "") << n;
        EXPECT_EQ(part.doc.cut, "") << n;
        EXPECT_EQ(part.clusters.size(), n);
    }
}

// For a file: a SeekHead in front whose entries lead to the Info, the Tracks
// and the Cues; sized clusters; the Cues with a point for each picture at
// its time in its cluster; the Duration where the last frame ends; the
// Segment's size. While the file is written, and at every step of its end,
// it is valid: two Voids keep the places, and each state reads without an
// error with every cluster.
TEST(MatroskaStream, TheIndexedLayoutEndsWithCuesDurationAndSizeAndIsValidAtEveryStep) {
    const ChannelInfo info = channelInfo(8, 4, 30000, 1001, 9, 44100, 2, 16);
    BufferSink sink;
    writeSegment(sink, info, MatroskaLayout::indexed, picturesOf(PixelFormat::nv12, 4));
    const ebmlread::Stream s = ebmlread::summarize(sink.bytes);
    ASSERT_EQ(s.doc.error, "");
    EXPECT_EQ(s.doc.cut, "");
    EXPECT_FALSE(s.segmentUnknownSize);
    EXPECT_EQ(s.segmentStart + s.segmentSize, sink.bytes.size());
    ASSERT_EQ(s.order.size(), 3u + 9u + 1u);
    EXPECT_EQ(s.order[0], 0x114D9B74u);  // SeekHead
    EXPECT_EQ(s.order.back(), 0x1C53BB6Bu);
    const std::map<uint32_t, uint64_t> seeks{{0x1549A966, s.positions.at(0x1549A966)},
                                             {0x1654AE6B, s.positions.at(0x1654AE6B)},
                                             {0x1C53BB6B, s.positions.at(0x1C53BB6B)}};
    EXPECT_EQ(s.seeks, seeks);
    EXPECT_EQ(s.voids, 0);
    ASSERT_TRUE(s.hasDuration);
    EXPECT_EQ(s.duration, static_cast<double>(frameMicros(info, 9)));
    ASSERT_EQ(s.clusters.size(), 9u);
    ASSERT_EQ(s.cues.size(), 9u);
    for (size_t n = 0; n < s.clusters.size(); ++n) {
        EXPECT_FALSE(s.clusters[n].unknownSize) << n;
        EXPECT_EQ(s.cues[n].track, 1u) << n;
        EXPECT_EQ(s.cues[n].clusterPosition, s.clusters[n].position) << n;
        EXPECT_EQ(s.cues[n].time, frameMicros(info, static_cast<int64_t>(n))) << n;
    }
    // Four steps of the end: the Cues, then what the three places get.
    EXPECT_EQ(sink.rewrites, 3);
    ASSERT_EQ(sink.states.size(), 4u);
    for (size_t step = 0; step < sink.states.size(); ++step) {
        const ebmlread::Stream state = ebmlread::summarize(sink.states[step]);
        EXPECT_EQ(state.doc.error, "") << step;
        EXPECT_EQ(state.doc.cut, "") << step;
        EXPECT_EQ(state.clusters.size(), 9u) << step;
        EXPECT_EQ(state.cues.size(), 9u) << step;
        EXPECT_EQ(state.voids, static_cast<int>(step < 1 ? 2 : step < 2 ? 1 : 0)) << step;
        EXPECT_EQ(state.seeks.count(0x1C53BB6B), step >= 1 ? 1u : 0u) << step;
        EXPECT_EQ(state.hasDuration, step >= 2) << step;
        EXPECT_EQ(state.segmentUnknownSize, step < 3) << step;
    }
    // As the client's death would leave it: every whole frame, the places
    // kept, no Cues; and cut in a frame, the frames before it.
    BufferSink killed;
    writeSegment(killed, info, MatroskaLayout::indexed, picturesOf(PixelFormat::nv12, 4), 5, false);
    ebmlread::Stream left = ebmlread::summarize(killed.bytes);
    EXPECT_EQ(left.doc.error, "");
    EXPECT_EQ(left.doc.cut, "");
    EXPECT_TRUE(left.segmentUnknownSize);
    EXPECT_EQ(left.voids, 2);
    EXPECT_EQ(left.clusters.size(), 5u);
    EXPECT_FALSE(left.hasCues);
    killed.bytes.resize(killed.bytes.size() - 10);
    left = ebmlread::summarize(killed.bytes);
    EXPECT_EQ(left.doc.error, "");
    EXPECT_NE(left.doc.cut, "");
    ASSERT_EQ(left.clusters.size(), 5u);
    EXPECT_TRUE(left.clusters[4].cut);
    EXPECT_EQ(left.clusters[4].blocks.size(), 1u);  // its picture whole (the audio first was cut)
}

// The picture of frame n at n * scale / rate, its audio at its first sample,
// each in microseconds rounded to the nearest (as ffprobe prints the NUT
// stream's times); each frame's audio whole in one block, before the
// picture when it starts earlier; every byte as written.
TEST(MatroskaStream, TimestampsAreTheNutStreamsToTheMicrosecond) {
    struct Case {
        const char* name;
        ChannelInfo info;
    };
    const Case cases[] = {
        {"25 fps 48 kHz", channelInfo(8, 4, 25, 1, 12, 48000, 2, 16)},
        {"30000/1001 at 44.1 kHz", channelInfo(8, 4, 30000, 1001, 31, 44100, 1, 8)},
        {"24000/1001 at 48 kHz", channelInfo(8, 4, 24000, 1001, 25, 48000, 2, 16)},
        {"60 fps at 22.05 kHz", channelInfo(8, 4, 60, 1, 13, 22050, 1, 16)},
        {"1 fps: a frame's audio of 48000 samples", channelInfo(8, 4, 1, 1, 3, 48000, 2, 16)},
        {"video only", channelInfo(8, 4, 50, 2, 5, 0, 2, 16)},
    };
    for (const Case& c : cases) {
        const ChannelInfo& info = c.info;
        for (MatroskaLayout layout : {MatroskaLayout::live, MatroskaLayout::indexed}) {
            const std::vector<unsigned char> bytes = segmentStream(info, layout, picturesOf(PixelFormat::bgra, 4));
            const ebmlread::Stream s = ebmlread::summarize(bytes);
            ASSERT_EQ(s.doc.error, "") << c.name;
            ASSERT_EQ(s.clusters.size(), static_cast<size_t>(info.frameCount)) << c.name;
            std::vector<unsigned char> sound;
            uint64_t last = 0;
            for (int32_t n = 0; n < info.frameCount; ++n) {
                const ebmlread::Cluster& cluster = s.clusters[static_cast<size_t>(n)];
                ASSERT_EQ(cluster.blocks.size(), info.hasAudio() ? 2u : 1u) << c.name << " frame " << n;
                const uint64_t pictureAt = frameMicros(info, n);
                const uint64_t audioAt = sampleMicros(info, info.frameAudioStart(n));
                const size_t v = info.hasAudio() && audioAt < pictureAt ? 1 : 0;
                EXPECT_EQ(cluster.blocks[v].track, 1u) << c.name << " frame " << n;
                EXPECT_EQ(cluster.blocks[v].time(), pictureAt) << c.name << " frame " << n;
                EXPECT_EQ(cluster.time, std::min(pictureAt, info.hasAudio() ? audioAt : pictureAt)) << c.name;
                for (const ebmlread::Block& b : cluster.blocks) {
                    EXPECT_GE(b.time(), last) << c.name << " frame " << n;
                    last = b.time();
                }
                if (!info.hasAudio()) continue;
                const ebmlread::Block& a = cluster.blocks[1 - v];
                EXPECT_EQ(a.track, 2u);
                EXPECT_EQ(a.time(), audioAt) << c.name << " frame " << n;
                sound.insert(sound.end(), bytes.begin() + static_cast<std::ptrdiff_t>(a.dataStart),
                             bytes.begin() + static_cast<std::ptrdiff_t>(a.dataStart + a.dataBytes));
            }
            EXPECT_TRUE(sound == segmentAudio(info)) << c.name;
        }
    }
}

// The muxer's refusals: a track's frame not after its last, the blocks of
// one call out of time order, an end before a frame; nothing is written
// then. Blocks further apart than a block's 16-bit offset reaches go into
// clusters of their own.
TEST(MatroskaStream, TheMuxerKeepsBlocksInTimeOrderAndOffsetsInRange) {
    BufferSink sink;
    MatroskaMuxer muxer(
        {MatroskaTrack::video(4, 2, 25, 1, PixelFormat::bgra, nullptr), MatroskaTrack::audio(48000, 1, 16)},
        MatroskaLayout::live, sink, app);
    const unsigned char data[32] = {};
    const MatroskaBlock first[] = {{0, 1, data, 32}, {1, 1920, data, 2}};
    ASSERT_TRUE(muxer.writeCluster(first, 2));
    const uint64_t written = muxer.position();
    const MatroskaBlock backwards[] = {{1, 1900, data, 2}};
    EXPECT_FALSE(muxer.writeCluster(backwards, 1));
    const MatroskaBlock again[] = {{0, 1, data, 32}};
    EXPECT_FALSE(muxer.writeCluster(again, 1));
    const MatroskaBlock outOfOrder[] = {{0, 3, data, 32}, {1, 4000, data, 2}};  // 120 ms, then 83 ms
    EXPECT_FALSE(muxer.writeCluster(outOfOrder, 2));
    EXPECT_EQ(muxer.position(), written);
    // 80 ms and 1.08 s: two clusters.
    const MatroskaBlock apart[] = {{0, 2, data, 32}, {1, 51840, data, 2}};
    EXPECT_TRUE(muxer.writeCluster(apart, 2));
    EXPECT_EQ(muxer.ticksOf(0, 2), 80000);
    EXPECT_EQ(muxer.ticksOf(1, 51840), 1080000);
    EXPECT_EQ(muxer.ticksOf(0, int64_t{1} << 40), -1);  // past what the format's ticks hold
    // Another track's block may come earlier than the last one written (the
    // audio of a channel with fewer samples than frames): 1.1 s, then 1.09 s.
    const MatroskaBlock picture[] = {{0, 28, data, 32}};
    EXPECT_TRUE(muxer.writeCluster(picture, 1));
    const MatroskaBlock lateAudio[] = {{1, 52320, data, 2}};
    EXPECT_TRUE(muxer.writeCluster(lateAudio, 1));
    EXPECT_FALSE(muxer.finish(0, 27));  // the end before a frame written
    const ebmlread::Stream s = ebmlread::summarize(sink.bytes);
    ASSERT_EQ(s.doc.error, "");
    ASSERT_EQ(s.clusters.size(), 5u);
    EXPECT_EQ(s.clusters[1].time, 80000u);
    EXPECT_EQ(s.clusters[2].time, 1080000u);
    EXPECT_EQ(s.clusters[2].blocks.size(), 1u);
    EXPECT_EQ(s.clusters[3].time, 1120000u);
    EXPECT_EQ(s.clusters[4].time, 1090000u);
}

// Channels at the ends of what the client takes: audio with fewer samples
// than frames (a frame's audio may then start before the picture written
// last), frames of a rate beyond a million a second (pictures that share a
// microsecond), one frame in 68 years. Every frame is written, in either
// layout, each track's times never go back, and the stream reads without
// an error.
TEST(MatroskaStream, EveryChannelTheClientTakesIsWritten) {
    const struct {
        const char* name;
        ChannelInfo info;
    } cases[] = {
        {"15 Hz audio at 25 fps", channelInfo(4, 2, 25, 1, 12, 15, 1, 8)},
        {"1 Hz audio at 60 fps", channelInfo(4, 2, 60, 1, 130, 1, 2, 16)},
        {"2147483647 fps", channelInfo(4, 2, 2147483647, 1, 9, 0, 1, 8)},
        {"2147483647 fps with audio", channelInfo(4, 2, 2147483647, 1, 9, 8000, 1, 8)},
        {"a frame in 68 years", channelInfo(4, 2, 1, 2147483647, 3, 0, 1, 8)},
    };
    for (const auto& c : cases) {
        for (MatroskaLayout layout : {MatroskaLayout::live, MatroskaLayout::indexed}) {
            BufferSink sink;
            writeSegment(sink, c.info, layout, picturesOf(PixelFormat::yuv420p, 2));
            const ebmlread::Stream s = ebmlread::summarize(sink.bytes);
            ASSERT_EQ(s.doc.error, "") << c.name;
            EXPECT_EQ(s.doc.cut, "") << c.name;
            std::map<uint64_t, uint64_t> lastTime;
            std::map<uint64_t, int> blocks;
            for (const ebmlread::Cluster& cluster : s.clusters) {
                for (const ebmlread::Block& b : cluster.blocks) {
                    EXPECT_GE(b.time(), lastTime[b.track]) << c.name;
                    lastTime[b.track] = b.time();
                    blocks[b.track]++;
                }
            }
            EXPECT_EQ(blocks[1], c.info.frameCount) << c.name;
            if (layout == MatroskaLayout::indexed) {
                EXPECT_EQ(s.cues.size(), static_cast<size_t>(c.info.frameCount)) << c.name;
            }
        }
    }
}

// What the Cues hold in memory while the stream is written: an hour of
// 1080p at 60 fps with 48 kHz stereo audio, through a sink that keeps only
// the stream's end (the Cues), which the tests' reader reads.
TEST(MatroskaStream, TheCuesHoldAboutSevenBytesAFrame) {
    struct TailSink : MatroskaSink {
        std::vector<unsigned char> tail;
        bool keep = false;
        bool write(const unsigned char* data, size_t n) override {
            if (keep) tail.insert(tail.end(), data, data + n);
            return true;
        }
        bool rewrite(uint64_t, const unsigned char*, size_t) override { return true; }
    } sink;
    const ChannelInfo info = channelInfo(1920, 1080, 60, 1, 216000, 48000, 2, 16);
    MatroskaSegmentWriter stream(info, sink, MatroskaLayout::indexed, picturesOf(PixelFormat::yuv420p, 1080), app);
    ASSERT_TRUE(stream.begin());
    const std::vector<unsigned char> p = picture(info, PixelFormat::yuv420p, 0);
    const std::vector<unsigned char> a(800 * 4);
    for (int32_t n = 0; n < info.frameCount; ++n) {
        ASSERT_TRUE(stream.writeFrame(n, p.data(), p.size(), info.frameAudioStart(n), a.data(), a.size())) << n;
    }
    const MatroskaCues& cues = stream.muxer().cues();
    EXPECT_EQ(cues.points(), 216000u);
    EXPECT_LE(cues.codedBytes(), 7u * 216000) << "1.5 MB an hour";
    sink.keep = true;
    ASSERT_TRUE(stream.finish());
    EXPECT_EQ(sink.tail.size(), cues.elementBytes());
    EXPECT_LE(sink.tail.size(), 21u * 216000);
    // The Cues alone, read as a document of their own.
    const ebmlread::Document d = ebmlread::read(sink.tail);
    EXPECT_EQ(d.error, "");
    ASSERT_EQ(d.top.size(), 1u);
    const std::vector<const ebmlread::Element*> points = d.top[0].all(0xBB);
    ASSERT_EQ(points.size(), 216000u);
    EXPECT_EQ(d.unsignedAt(points.back(), 0xB3), frameMicros(info, 215999));
}

// ffprobe reads each pixel format as that pix_fmt, with the colour tags the
// stream carries (none for BGRA), from a pipe (live) and from a file
// (indexed: its duration from the Info), and counts every frame.
TEST(MatroskaStream, FfprobeReadsEachPixelFormatAndItsColourTags) {
    struct Case {
        PixelFormat format;
        int32_t height;
        const char* pixFmt;
        const char* space;
        const char* primaries;
        const char* transfer;
        const char* range;
        const char* location;
    };
    const Case cases[] = {
        {PixelFormat::bgra, 16, "bgra", "unknown", "unknown", "unknown", "unknown", "unspecified"},
        {PixelFormat::yuv420p, 576, "yuv420p", "smpte170m", "bt470bg", "smpte170m", "tv", "left"},
        {PixelFormat::nv12, 720, "nv12", "bt709", "bt709", "bt709", "tv", "left"},
        {PixelFormat::yuv422p, 480, "yuv422p", "smpte170m", "smpte170m", "smpte170m", "tv", "topleft"},
    };
    ScratchDir dir("mkv");
    ASSERT_FALSE(dir.path.empty());
    for (const Case& c : cases) {
        for (MatroskaLayout layout : {MatroskaLayout::live, MatroskaLayout::indexed}) {
            const bool live = layout == MatroskaLayout::live;
            const ChannelInfo info = channelInfo(32, c.height, 30000, 1001, 7, 48000, 2, 16);
            const std::string path = dir.file(std::string(c.pixFmt) + (live ? "-live.mkv" : ".mkv"));
            save(segmentStream(info, layout, picturesOf(c.format, c.height)), path);
            const std::string what = std::string(c.pixFmt) + (live ? " from a pipe" : " from a file");
            auto fields = readers::probe(path,
                                         "stream=index,codec_name,pix_fmt,width,height,r_frame_rate,color_space,"
                                         "color_primaries,color_transfer,color_range,chroma_location,sample_rate,"
                                         "channels,nb_read_packets",
                                         !live);
            EXPECT_EQ(fields["noise"], "") << what;
            EXPECT_EQ(fields["0.codec_name"], "rawvideo") << what;
            EXPECT_EQ(fields["0.pix_fmt"], c.pixFmt) << what;
            EXPECT_EQ(fields["0.width"], "32") << what;
            EXPECT_EQ(fields["0.height"], std::to_string(c.height)) << what;
            EXPECT_EQ(fields["0.r_frame_rate"], "30000/1001") << what;
            EXPECT_EQ(fields["0.color_space"], c.space) << what;
            EXPECT_EQ(fields["0.color_primaries"], c.primaries) << what;
            EXPECT_EQ(fields["0.color_transfer"], c.transfer) << what;
            EXPECT_EQ(fields["0.color_range"], c.range) << what;
            EXPECT_EQ(fields["0.chroma_location"], c.location) << what;
            EXPECT_EQ(fields["0.nb_read_packets"], "7") << what;
            EXPECT_EQ(fields["1.codec_name"], "pcm_s16le") << what;
            EXPECT_EQ(fields["1.sample_rate"], "48000") << what;
            EXPECT_EQ(fields["1.channels"], "2") << what;
            EXPECT_EQ(fields["1.nb_read_packets"], "7") << what;
            if (live) continue;
            fields = readers::probe(path, "format=duration", true);
            EXPECT_EQ(fields["-1.duration"], "0.233567") << what;  // 7 frames of 1001/30000 s
            EXPECT_EQ(fields["noise"], "") << what;
        }
    }
}

// A saved stream read by ffprobe and ffmpeg at level warning: ffprobe says
// nothing but the Duration, ffmpeg decoding every frame says nothing but
// its note on the audio track's channel layout (which it prints for any
// input without one, and which Matroska has no field for here); and `-ss T`
// through the Cues lands on the exact picture at the first, a middle, the
// second last and the last frame.
TEST(MatroskaStream, FfmpegSeeksASavedStreamToTheExactFrameWithoutAWord) {
    struct Case {
        const char* name;
        ChannelInfo info;
        const char* duration;
        const char* layoutNote;
    };
    const Case cases[] = {
        {"25 fps stereo", channelInfo(32, 16, 25, 1, 50, 48000, 2, 16), "2.000000", "stereo"},
        {"30000/1001 mono 8-bit", channelInfo(16, 8, 30000, 1001, 40, 44100, 1, 8), "1.334667", "mono"},
        {"24 fps video only", channelInfo(16, 8, 24, 1, 30, 0, 2, 16), "1.250000", nullptr},
    };
    for (const Case& c : cases) {
        ScratchDir dir("mkv");
        ASSERT_FALSE(dir.path.empty());
        const std::string path = dir.file("saved.mkv");
        save(segmentStream(c.info, MatroskaLayout::indexed, picturesOf(PixelFormat::bgra, 8)), path);
        EXPECT_EQ(outputOf("ffprobe -v warning -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'"),
                  std::string(c.duration) + "\n")
            << c.name;
        const std::string note =
            c.layoutNote ? std::string("Guessed Channel Layout for Input Stream #0.1 : ") + c.layoutNote + "\n" : "";
        EXPECT_EQ(outputOf("ffmpeg -nostdin -v warning -i '" + path + "' -f null -"), note) << c.name;
        const int32_t last = c.info.frameCount - 1;
        for (int32_t frame : {0, c.info.frameCount / 3, last - 1, last}) {
            // The frame's start as the stream holds it, in microseconds.
            const uint64_t micros = frameMicros(c.info, frame);
            char at[32];
            std::snprintf(at, sizeof at, "%llu.%06llu", static_cast<unsigned long long>(micros / 1000000),
                          static_cast<unsigned long long>(micros % 1000000));
            const std::string out = dir.file("frame.bgra");
            EXPECT_EQ(outputOf("ffmpeg -nostdin -v warning -y -ss " + std::string(at) + " -i '" + path +
                               "' -map 0:v -frames:v 1 -f rawvideo '" + out + "'"),
                      note)
                << c.name << " at " << at;
            EXPECT_TRUE(fileBytes(out) == picture(c.info, PixelFormat::bgra, frame))
                << c.name << " frame " << frame << " at " << at;
        }
    }
}

bool haveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

// mkvtoolnix, a reader with a library of its own: mkvmerge identifies the
// tracks, their colour and the duration without an error or a warning, and
// mkvinfo lists every frame of each track and a cue point for every
// picture; a live stream saved to a file reads as well (without Cues).
TEST(MatroskaStream, MkvtoolnixReadsTheTracksAndTheCues) {
    if (!haveProgram("mkvmerge") || !haveProgram("mkvinfo")) {
        GTEST_SKIP() << "mkvtoolnix is not installed here (scripts/setup installs it)";
    }
    const ChannelInfo info = channelInfo(32, 576, 25, 1, 12, 48000, 2, 16);
    for (MatroskaLayout layout : {MatroskaLayout::indexed, MatroskaLayout::live}) {
        const bool live = layout == MatroskaLayout::live;
        ScratchDir dir("mkv");
        ASSERT_FALSE(dir.path.empty());
        const std::string path = dir.file("saved.mkv");
        save(segmentStream(info, layout, picturesOf(PixelFormat::yuv420p, 576)), path);
        const std::string identified = outputOf("mkvmerge -J '" + path + "'");
        for (const char* says :
             {"\"errors\": []", "\"warnings\": []", "\"codec_id\": \"V_UNCOMPRESSED\"",
              "\"pixel_dimensions\": \"32x576\"", "\"color_matrix_coefficients\": 6", "\"color_primaries\": 5",
              "\"color_range\": 1", "\"color_transfer_characteristics\": 6", "\"chroma_siting\": \"1,2\"",
              "\"chroma_subsample\": \"1,1\"", "\"default_duration\": 40000000", "\"codec_id\": \"A_PCM/INT/LIT\"",
              "\"audio_sampling_frequency\": 48000", "\"audio_channels\": 2", "\"audio_bits_per_sample\": 16"}) {
            EXPECT_NE(identified.find(says), std::string::npos) << says << "\n" << identified;
        }
        EXPECT_EQ(identified.find("\"duration\": 480000000") != std::string::npos, !live) << identified;
        const std::string frames = outputOf("mkvinfo -s '" + path + "'");
        int pictures = 0, sounds = 0;
        std::istringstream lines(frames);
        for (std::string line; std::getline(lines, line);) {
            pictures += line.find("I frame, track 1,") == 0;
            sounds += line.find("I frame, track 2,") == 0;
        }
        EXPECT_EQ(pictures, 12) << frames;
        EXPECT_EQ(sounds, 12) << frames;
        EXPECT_EQ(frames.find("Warning"), std::string::npos) << frames;
        const std::string tree = outputOf("mkvinfo -v -v '" + path + "'");
        size_t points = 0;
        for (size_t at = tree.find("Cue point"); at != std::string::npos; at = tree.find("Cue point", at + 1)) ++points;
        EXPECT_EQ(points, live ? 0u : 12u) << tree.substr(0, 3000);
        EXPECT_EQ(tree.find("Warning"), std::string::npos);
    }
}

// mpv, a player with a Matroska reader of its own (--demuxer=mkv), reads a
// live stream from a pipe and a saved one from a file: every picture, as
// its encoding mode writes them out (raw, to a NUT file that ffmpeg
// decodes), and every sample, as its PCM output writes them.
TEST(MatroskaStream, MpvReadsEveryFrameAndSampleFromAPipeAndAFile) {
    if (!haveProgram("mpv")) GTEST_SKIP() << "mpv is not installed here (scripts/setup installs it)";
    const ChannelInfo info = channelInfo(32, 16, 25, 1, 20, 48000, 2, 16);
    for (PixelFormat format : {PixelFormat::yuv420p, PixelFormat::bgra}) {
        for (MatroskaLayout layout : {MatroskaLayout::live, MatroskaLayout::indexed}) {
            const bool live = layout == MatroskaLayout::live;
            const std::string what = std::string(pixelFormatName(format)) + (live ? " from a pipe" : " from a file");
            ScratchDir dir("mkv");
            ASSERT_FALSE(dir.path.empty());
            const std::string path = dir.file("saved.mkv");
            save(segmentStream(info, layout, picturesOf(format, 16)), path);
            const std::string input = live ? "cat '" + path + "' | mpv --no-config --really-quiet --demuxer=mkv "
                                           : "mpv --no-config --really-quiet --demuxer=mkv ";
            const std::string source = live ? " -" : " '" + path + "'";
            outputOf(input + "--no-audio -o '" + dir.file("shown.nut") + "' --of=nut --ovc=rawvideo" + source);
            outputOf("ffmpeg -nostdin -v error -i '" + dir.file("shown.nut") + "' -f rawvideo '" +
                     dir.file("shown.raw") + "'");
            outputOf(input + "--vo=null --ao=pcm --ao-pcm-waveheader=no --ao-pcm-file='" + dir.file("heard.raw") + "'" +
                     source);
            std::vector<unsigned char> pictures;
            for (int32_t n = 0; n < info.frameCount; ++n) {
                const auto p = picture(info, format, n);
                pictures.insert(pictures.end(), p.begin(), p.end());
            }
            const std::vector<unsigned char> shown = fileBytes(dir.file("shown.raw"));
            EXPECT_EQ(shown.size(), pictures.size()) << what;
            EXPECT_TRUE(shown == pictures) << what;
            const std::vector<unsigned char> heard = fileBytes(dir.file("heard.raw"));
            EXPECT_EQ(heard.size(), static_cast<size_t>(info.audioSampleCount) * 4) << what;
            EXPECT_TRUE(heard == segmentAudio(info)) << what;
        }
    }
}

// mpv shows the pictures with the stream's colour, not with the guess it
// makes for pictures without tags (BT.709 from 720 lines, limited range):
// each case here differs from that guess. Read from a pipe, as `| mpv -`.
TEST(MatroskaStream, MpvTakesTheColourFromTheStream) {
    if (!haveProgram("mpv")) GTEST_SKIP() << "mpv is not installed here (scripts/setup installs it)";
    const struct {
        PixelFormat format;
        int32_t width, height;
        ColourMatrix matrix;
        ColourRange range;
        const char* shown;  // mpv's words for the matrix, primaries, transfer, range
    } cases[] = {
        {PixelFormat::yuv420p, 1280, 720, ColourMatrix::bt601, ColourRange::full, "bt.601/bt.601-525/bt.1886/full"},
        {PixelFormat::nv12, 720, 576, ColourMatrix::automatic, ColourRange::limited,
         "bt.601/bt.601-625/bt.1886/limited"},
        {PixelFormat::yuv422p, 720, 480, ColourMatrix::bt709, ColourRange::full, "bt.709/bt.709/bt.1886/full"},
    };
    for (const auto& c : cases) {
        ScratchDir dir("mkv");
        ASSERT_FALSE(dir.path.empty());
        const std::string path = dir.file("live.mkv");
        const ChannelInfo info = channelInfo(c.width, c.height, 25, 1, 2, 48000, 2, 16);
        save(segmentStream(info, MatroskaLayout::live, picturesOf(c.format, c.height, c.matrix, c.range)), path);
        const std::string said = outputOf("cat '" + path +
                                          "' | mpv --no-config --demuxer=mkv --msg-level=all=no,vf=v --vo=null "
                                          "--ao=null --frames=1 -");
        const std::string expected = "[vf] [in] " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                                     pixelFormatName(c.format) + " " + c.shown + "/";
        EXPECT_NE(said.find(expected), std::string::npos) << expected << "\n" << said;
    }
}

}  // namespace
