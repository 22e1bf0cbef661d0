// The client's NUT stream against the format's rules: the variable length
// numbers and the checksum, the headers, a syncpoint with the right time
// before every frame, timestamps from the frame number and the sample count,
// raw audio in frames of at most 4096 samples, frames in time order, sizes
// beyond every small form, the repeated headers; read back by the tests' own
// reader and by ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/outputs/nut_muxer.h"
#include "client/outputs/nut_segment_writer.h"
#include "client/channel/channel_info.h"
#include "support/nut_reader.h"
#include "support/reader_programs.h"

namespace {

using readers::fileBytes;
using readers::outputOf;
using readers::probe;
using readers::save;
using readers::ScratchDir;

struct BufferSink : NutSink {
    std::vector<unsigned char> bytes;
    bool write(const unsigned char* data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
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

// Pictures and audio whose bytes say which frame and sample they belong to.
std::vector<unsigned char> picture(const ChannelInfo& info, int32_t frame) {
    std::vector<unsigned char> p(static_cast<size_t>(info.rawFrameBytes()));
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(frame * 7 + i);
    return p;
}
std::vector<unsigned char> audio(const ChannelInfo& info, int32_t first, int32_t end) {
    std::vector<unsigned char> a(static_cast<size_t>(end - first) * info.blockAlign());
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(first * 3 + i);
    return a;
}

// The whole segment through NutSegmentWriter, as pull writes it.
std::vector<unsigned char> segmentStream(const ChannelInfo& info) {
    BufferSink sink;
    NutSegmentWriter stream(info, sink);
    EXPECT_TRUE(stream.begin());
    for (int32_t n = 0; n < info.frameCount; ++n) {
        const auto p = picture(info, n);
        const int32_t first = info.frameAudioStart(n);
        const auto a = info.hasAudio() ? audio(info, first, info.frameAudioStart(n + 1)) : std::vector<unsigned char>();
        EXPECT_TRUE(stream.writeFrame(n, p.data(), p.size(), first, a.data(), a.size()));
    }
    EXPECT_TRUE(stream.finish());
    return sink.bytes;
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(NutStream, VariableLengthNumbersAndTheChecksum) {
    const std::pair<uint64_t, std::vector<unsigned char>> numbers[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {UINT64_MAX, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& n : numbers) {
        std::vector<unsigned char> out;
        putNutNumber(out, n.first);
        EXPECT_EQ(out, n.second) << n.first;
    }
    const std::pair<int64_t, uint64_t> signedNumbers[] = {{0, 0}, {1, 1}, {-1, 2}, {2, 3}, {-2, 4}, {-8192, 16384}};
    for (const auto& n : signedNumbers) {
        std::vector<unsigned char> out, expected;
        putNutSigned(out, n.first);
        putNutNumber(expected, n.second);
        EXPECT_EQ(out, expected) << n.first;
    }
    // CRC-32 over "123456789" with polynomial 0x04C11DB7, start 0, no
    // inversion; appending the checksum (big-endian) leaves a remainder of 0.
    std::vector<unsigned char> check = bytesOf("123456789");
    const uint32_t crc = nutChecksum(check.data(), check.size());
    EXPECT_EQ(crc, 0x89A1897Fu);
    for (int i = 3; i >= 0; --i) check.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    EXPECT_EQ(nutChecksum(check.data(), check.size()), 0u);
    EXPECT_EQ(nutChecksum(check.data() + 4, check.size() - 4, nutChecksum(check.data(), 4)), 0u);
}

TEST(NutStream, HeadersDescribeTheChannelsTracks) {
    struct Case {
        const char* name;
        ChannelInfo info;
        std::vector<std::pair<uint64_t, uint64_t>> timeBases;
        const char* audioFourcc;
        uint64_t channels;
    };
    const Case cases[] = {
        {"pal stereo 16", channelInfo(64, 48, 25, 1, 2, 48000, 2, 16), {{1, 25}, {1, 48000}}, "PSD\x10", 2},
        {"ntsc mono 8", channelInfo(30, 20, 30000, 1001, 2, 22050, 1, 8), {{1001, 30000}, {1, 22050}}, "PUD\x08", 1},
        {"reduced rate", channelInfo(16, 16, 50, 2, 2, 44100, 2, 16), {{1, 25}, {1, 44100}}, "PSD\x10", 2},
        {"one time base for both", channelInfo(16, 16, 8000, 1, 2, 8000, 1, 16), {{1, 8000}}, "PSD\x10", 1},
        {"video only", channelInfo(16, 16, 25, 1, 2, 0, 2, 16), {{1, 25}}, nullptr, 0},
    };
    for (const Case& c : cases) {
        const nutread::File f = nutread::read(segmentStream(c.info));
        ASSERT_EQ(f.error, "") << c.name;
        EXPECT_EQ(f.main.version, 3u) << c.name;
        EXPECT_EQ(f.main.streams, c.audioFourcc ? 2u : 1u) << c.name;
        EXPECT_EQ(f.main.maxDistance, 32768u);
        EXPECT_EQ(f.main.timeBases, c.timeBases) << c.name;
        EXPECT_EQ(f.main.headerCountMinus1, 0u);
        EXPECT_EQ(f.main.mainFlags, 0u);
        // 0x00, 'N' and 0xFF are never frames; code 1 is the picture's, 2 the audio's.
        for (int code : {0x00, int{'N'}, 0xFF}) EXPECT_EQ(f.main.codes[code].flags, 8192u) << code;
        EXPECT_EQ(f.main.codes[1].flags, 1u | 8u | 32u | 64u);  // key, coded pts, size msb, checksum
        EXPECT_EQ(f.main.codes[1].stream, 0u);
        EXPECT_EQ(f.main.codes[1].mul, 1u);
        EXPECT_EQ(f.main.codes[1].lsb, 0u);

        ASSERT_EQ(f.streams.size(), f.main.streams) << c.name;
        const nutread::StreamHeader& video = f.streams[0];
        EXPECT_EQ(video.streamClass, 0u);
        EXPECT_EQ(video.fourcc, "BGRA");
        EXPECT_EQ(video.timeBase, 0u);
        EXPECT_EQ(video.flags, 1u);  // fixed frame rate
        EXPECT_EQ(video.decodeDelay, 0u);
        EXPECT_EQ(video.width, static_cast<uint64_t>(c.info.width));
        EXPECT_EQ(video.height, static_cast<uint64_t>(c.info.height));
        EXPECT_EQ(video.sampleWidth, 0u);  // aspect unknown: both 0
        EXPECT_EQ(video.sampleHeight, 0u);
        EXPECT_LT(video.msbPtsShift, 16u);
        if (c.audioFourcc == nullptr) continue;
        const nutread::StreamHeader& sound = f.streams[1];
        EXPECT_EQ(f.main.codes[2].stream, 1u);
        EXPECT_EQ(sound.id, 1u);
        EXPECT_EQ(sound.streamClass, 1u);
        EXPECT_EQ(sound.fourcc, c.audioFourcc) << c.name;
        EXPECT_EQ(sound.timeBase, c.timeBases.size() - 1) << c.name;
        EXPECT_EQ(sound.sampleRateNum, static_cast<uint64_t>(c.info.audioRate));
        EXPECT_EQ(sound.sampleRateDen, 1u);
        EXPECT_EQ(sound.channels, c.channels);
    }
}

// A channel's information, named for the messages of a table of cases.
struct NamedInfo {
    const char* name;
    ChannelInfo info;
};

// Time of a frame in seconds, for checking the order (the rates here make
// doubles exact enough).
double seconds(const nutread::File& f, uint64_t pts, uint64_t timeBase) {
    return static_cast<double>(pts) * f.main.timeBases[timeBase].first / f.main.timeBases[timeBase].second;
}

TEST(NutStream, EveryFrameBehindASyncpointInTimeOrderWithItsTimestamp) {
    const NamedInfo cases[] = {
        {"25 fps", channelInfo(8, 4, 25, 1, 12, 48000, 2, 16)},
        {"30000/1001 at 44.1 kHz", channelInfo(8, 4, 30000, 1001, 12, 44100, 1, 8)},
        {"5 fps: 9600 samples a frame", channelInfo(8, 4, 5, 1, 4, 48000, 2, 16)},
        {"video only", channelInfo(8, 4, 24, 1, 5, 0, 2, 16)},
    };
    for (const NamedInfo& c : cases) {
        const std::vector<unsigned char> bytes = segmentStream(c.info);
        const nutread::File f = nutread::read(bytes);
        ASSERT_EQ(f.error, "") << c.name;
        const nutread::Item* syncpoint = nullptr;
        std::vector<uint64_t> syncpoints;
        double lastTime = -1;
        int32_t pictures = 0;
        int64_t samples = 0;
        bool headersSinceSyncpoint = true;
        for (const nutread::Item& item : f.items) {
            if (item.startcode == nutread::syncpointCode) {
                // Its back pointer leads to up to 15 bytes before an earlier
                // syncpoint, or to itself.
                const uint64_t target = item.position - (item.backPtrDiv16 * 16 + 15);
                bool found = item.backPtrDiv16 == 0;
                for (uint64_t at : syncpoints) found = found || (at >= target && at - target <= 15);
                EXPECT_TRUE(found) << c.name << " syncpoint at " << item.position;
                syncpoints.push_back(item.position);
                syncpoint = &item;
                headersSinceSyncpoint = false;
                continue;
            }
            if (item.startcode != 0) {
                headersSinceSyncpoint = true;
                syncpoint = nullptr;
                continue;
            }
            // A syncpoint right before every frame, whose time is the frame's.
            ASSERT_NE(syncpoint, nullptr) << c.name;
            EXPECT_FALSE(headersSinceSyncpoint);
            const uint64_t timeBase = f.streams[item.stream].timeBase;
            EXPECT_EQ(syncpoint->keyPts, static_cast<uint64_t>(item.pts)) << c.name;
            EXPECT_EQ(syncpoint->keyTimeBase, timeBase) << c.name;
            syncpoint = nullptr;
            EXPECT_NE(item.flags & 1, 0u);  // keyframe
            const double time = seconds(f, static_cast<uint64_t>(item.pts), timeBase);
            EXPECT_GE(time, lastTime) << c.name << " frame at " << item.position;
            lastTime = time;
            if (item.stream == 0) {
                EXPECT_EQ(item.pts, pictures) << c.name;
                const auto expected = picture(c.info, pictures);
                EXPECT_EQ(item.size, expected.size());
                EXPECT_EQ(std::vector<unsigned char>(item.data, item.data + item.size), expected) << c.name;
                pictures++;
            } else {
                // Consecutive pieces of the audio, each at most 4096 samples.
                EXPECT_EQ(item.pts, samples) << c.name;
                const uint64_t pieceSamples = item.size / static_cast<uint64_t>(c.info.blockAlign());
                EXPECT_GT(pieceSamples, 0u);
                EXPECT_LE(pieceSamples, 4096u);
                samples += static_cast<int64_t>(pieceSamples);
            }
        }
        EXPECT_EQ(pictures, c.info.frameCount) << c.name;
        EXPECT_EQ(samples, c.info.hasAudio() ? c.info.audioSampleCount : 0) << c.name;
        // The last syncpoint, before the closing headers, is at the end of
        // the last picture (here the audio ends no later).
        const nutread::Item* closing = nullptr;
        for (const nutread::Item& item : f.items) {
            if (item.startcode == nutread::syncpointCode) closing = &item;
        }
        ASSERT_NE(closing, nullptr);
        EXPECT_EQ(closing->keyPts, static_cast<uint64_t>(c.info.frameCount)) << c.name;
        EXPECT_EQ(closing->keyTimeBase, 0u) << c.name;
        EXPECT_EQ(f.items.back().startcode, nutread::indexCode) << c.name;
    }
}

// Where the picture stands among its audio: first when they start together,
// after the audio's first piece when that starts earlier.
TEST(NutStream, ThePictureComesFirstUnlessItsAudioStartsEarlier) {
    struct Case {
        const char* name;
        ChannelInfo info;
        const char* order;  // v picture, a audio piece
    };
    const Case cases[] = {
        {"25 fps", channelInfo(8, 4, 25, 1, 3, 48000, 2, 16), "vavava"},
        // Frame 1's audio starts at sample 1601 (0.033354 s), the picture at 0.033367 s.
        {"30000/1001", channelInfo(8, 4, 30000, 1001, 3, 48000, 2, 16), "vaavav"},
        {"5 fps", channelInfo(8, 4, 5, 1, 2, 48000, 2, 16), "vaaavaaa"},
    };
    for (const Case& c : cases) {
        const nutread::File f = nutread::read(segmentStream(c.info));
        ASSERT_EQ(f.error, "") << c.name;
        std::string order;
        for (const nutread::Item& item : f.items) {
            if (item.startcode == 0) order += item.stream == 0 ? 'v' : 'a';
        }
        EXPECT_EQ(order, c.order) << c.name;
    }
}

TEST(NutStream, AFrameLargerThanEverySmallSizeFormAndTheRepeatedHeaders) {
    // 1920 x 1088 x 4 = 8,355,840 bytes: past 2^21, so its size takes four
    // bytes, past 2 x max_distance, so its header needs the checksum.
    const ChannelInfo info = channelInfo(1920, 1088, 25, 1, 3, 48000, 2, 16);
    const std::vector<unsigned char> bytes = segmentStream(info);
    const nutread::File f = nutread::read(bytes);
    ASSERT_EQ(f.error, "");
    const auto pictures = f.frames(0);
    ASSERT_EQ(pictures.size(), 3u);
    for (const nutread::Item* p : pictures) {
        EXPECT_EQ(p->size, 8355840u);
        EXPECT_EQ(p->headerBytes, 1u + 2u + 4u + 4u);  // code, pts (+128), size, checksum
        EXPECT_NE(p->flags & 64, 0u);
        EXPECT_EQ(std::vector<unsigned char>(p->data, p->data + p->size), picture(info, static_cast<int32_t>(p->pts)));
    }
    // The headers at the start, at the first frame boundary after each power
    // of two from 4096 on (here after 4096, 2^23 and 2^24), and at the end;
    // every copy the same.
    std::vector<uint64_t> mainAt;
    std::vector<uint64_t> frameBefore;                         // where the frame before each copy began
    std::map<uint64_t, std::vector<unsigned char>> firstCopy;  // 0 the main header, 1 + id a stream header
    uint64_t lastFrameAt = 0;
    for (const nutread::Item& item : f.items) {
        if (item.startcode == 0) lastFrameAt = item.position;
        if (item.startcode == nutread::mainCode) {
            mainAt.push_back(item.position);
            frameBefore.push_back(lastFrameAt);
        }
        if (item.startcode == nutread::mainCode || item.startcode == nutread::streamCode) {
            const uint64_t key = item.startcode == nutread::mainCode ? 0 : item.body[0] + 1u;
            auto known = firstCopy.find(key);
            if (known == firstCopy.end())
                firstCopy[key] = item.body;
            else
                EXPECT_EQ(known->second, item.body);
        }
    }
    ASSERT_EQ(mainAt.size(), 5u);
    EXPECT_EQ(mainAt[0], 25u);  // right after the file id string
    for (size_t i = 1; i + 1 < mainAt.size(); ++i) {
        // The frame before a middle copy began before the power of two the copy follows.
        uint64_t power = 4096;
        while (power * 2 <= mainAt[i]) power *= 2;
        EXPECT_LT(frameBefore[i], power) << mainAt[i];
    }
    EXPECT_GT(mainAt[1], 4096u);
    EXPECT_LT(mainAt[1], 1u << 23);
    EXPECT_GT(mainAt[2], 1u << 23);
    EXPECT_GT(mainAt[3], 1u << 24);
    // Nothing but the index after the closing headers.
    ASSERT_GE(f.items.size(), 2u);
    EXPECT_EQ(f.items[f.items.size() - 2].startcode, nutread::streamCode);
    EXPECT_EQ(f.items.back().startcode, nutread::indexCode);

    // A stream of no frames still holds the headers three times.
    const nutread::File empty = nutread::read(segmentStream(channelInfo(8, 4, 25, 1, 0, 48000, 2, 16)));
    ASSERT_EQ(empty.error, "");
    EXPECT_EQ(empty.mainHeaders, 3);
}

// The index (checked against the stream by the reader, as every stream read
// here is): every syncpoint, the closing one too, each track's every frame
// as a keyframe, max_pts at the stream's end, index_ptr in the last 12 bytes.
TEST(NutStream, TheIndexListsEverySyncpointAndKeyframe) {
    const NamedInfo cases[] = {
        {"25 fps, flags in several groups", channelInfo(8, 4, 25, 1, 100, 48000, 2, 16)},
        {"30000/1001, audio first", channelInfo(8, 4, 30000, 1001, 12, 48000, 1, 8)},
        {"5 fps: 9600 samples a frame", channelInfo(8, 4, 5, 1, 4, 48000, 2, 16)},
        {"video only", channelInfo(8, 4, 24, 1, 70, 0, 2, 16)},
        {"no frames", channelInfo(8, 4, 25, 1, 0, 48000, 2, 16)},
    };
    for (const NamedInfo& c : cases) {
        const std::vector<unsigned char> bytes = segmentStream(c.info);
        const nutread::File f = nutread::read(bytes);
        ASSERT_EQ(f.error, "") << c.name;
        ASSERT_TRUE(f.index.present);
        size_t syncpoints = 0;
        for (const nutread::Item& item : f.items) syncpoints += item.startcode == nutread::syncpointCode ? 1 : 0;
        EXPECT_EQ(f.index.syncpoints.size(), syncpoints) << c.name;
        for (size_t stream = 0; stream < f.streams.size(); ++stream) {
            size_t flagged = 0;
            for (bool key : f.index.hasKeyframe[stream]) flagged += key ? 1 : 0;
            EXPECT_EQ(flagged, f.frames(stream).size()) << c.name << " stream " << stream;
            EXPECT_FALSE(f.index.hasKeyframe[stream].front()) << c.name;  // nothing before the first syncpoint
        }
        EXPECT_EQ(f.index.maxPts, static_cast<uint64_t>(c.info.frameCount)) << c.name;
        EXPECT_EQ(f.index.maxPtsTimeBase, 0u) << c.name;
        uint64_t pointer = 0;
        for (size_t i = bytes.size() - 12; i < bytes.size() - 4; ++i) pointer = pointer << 8 | bytes[i];
        EXPECT_EQ(pointer, bytes.size() - f.index.position) << c.name;
    }

    // A track that never gets a frame: none flagged; the audio ends last.
    BufferSink sink;
    NutMuxer muxer({NutTrack::video(8, 4, 25, 1), NutTrack::audio(48000, 2, 16), NutTrack::audio(8000, 1, 8)}, sink);
    std::vector<unsigned char> data(1920 * 4);
    for (int n = 0; n < 80; ++n) {
        ASSERT_TRUE(muxer.writeFrame(0, n, data.data(), 128));
        ASSERT_TRUE(muxer.writeFrame(1, int64_t{n} * 1920, data.data(), data.size()));
    }
    EXPECT_TRUE(muxer.finish(1, 80 * 1920 + 100));
    const nutread::File f = nutread::read(sink.bytes);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.index.syncpoints.size(), 161u);
    for (bool key : f.index.hasKeyframe[2]) EXPECT_FALSE(key);
    EXPECT_EQ(f.index.maxPts, 80u * 1920 + 100);
    EXPECT_EQ(f.index.maxPtsTimeBase, 1u);
}

// What the index holds in memory while the stream is written: an hour of
// 1080p at 60 fps with 48 kHz stereo audio, through a sink that keeps only
// the stream's end (the index), which the reader's index decoder reads.
TEST(NutStream, TheIndexHoldsAboutNineBytesAFrame) {
    struct TailSink : NutSink {
        uint64_t total = 0;
        bool keep = false;
        std::vector<unsigned char> tail;
        bool write(const unsigned char* data, size_t n) override {
            total += n;
            if (keep) tail.insert(tail.end(), data, data + n);
            return true;
        }
    };
    constexpr int32_t frames = 60 * 3600;
    const std::vector<unsigned char> picture(1920 * 1080 * 4);
    const std::vector<unsigned char> sound(800 * 4);
    TailSink sink;
    NutMuxer muxer({NutTrack::video(1920, 1080, 60, 1), NutTrack::audio(48000, 2, 16)}, sink);
    for (int32_t n = 0; n < frames; ++n) {
        ASSERT_TRUE(muxer.writeFrame(0, n, picture.data(), picture.size()));
        ASSERT_TRUE(muxer.writeFrame(1, int64_t{n} * 800, sound.data(), sound.size()));
    }
    const double perFrame = static_cast<double>(muxer.indexBytes()) / frames;
    std::printf("index: %llu bytes for %d frames, %.2f bytes a frame\n",
                static_cast<unsigned long long>(muxer.indexBytes()), frames, perFrame);
    EXPECT_LE(perFrame, 9.0);
    sink.keep = true;
    ASSERT_TRUE(muxer.finish(0, frames));
    const std::vector<unsigned char>& tail = sink.tail;
    ASSERT_GT(tail.size(), 12u);
    uint64_t length = 0;
    for (size_t i = tail.size() - 12; i < tail.size() - 4; ++i) length = length << 8 | tail[i];
    ASSERT_LE(length, tail.size());
    nutread::Cursor c(&tail[tail.size() - length], length);
    EXPECT_EQ(c.fixed(8), nutread::indexCode);
    const uint64_t forward = c.v();
    c.fixed(4);  // the header's checksum
    ASSERT_EQ(c.at() + forward, length);
    const std::vector<unsigned char> body(&tail[tail.size() - length + c.at()], &tail[tail.size() - 4]);
    EXPECT_EQ(nutread::crc(body.data(), body.size()), uint32_t{tail[tail.size() - 4]} << 24 |
                                                          tail[tail.size() - 3] << 16 | tail[tail.size() - 2] << 8 |
                                                          tail[tail.size() - 1]);
    nutread::Index index;
    std::string error;
    nutread::parseIndex(body, 2, 2, index, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(index.syncpoints.size(), 2u * frames + 1);
    EXPECT_EQ(index.maxPts, static_cast<uint64_t>(frames));
    // Picture n behind syncpoint 2n, its audio behind 2n + 1; the closing
    // syncpoint at the stream's end.
    for (int32_t n : {0, 1, frames / 2, frames - 1}) {
        EXPECT_EQ(index.keyframePts[0][2 * n + 1], n);
        EXPECT_FALSE(index.hasKeyframe[0][2 * n + 2]);
        EXPECT_EQ(index.keyframePts[1][2 * n + 2], int64_t{n} * 800);
    }
    EXPECT_EQ(index.syncpoints.back(), (sink.total - tail.size()) / 16 * 16);  // the first thing the tail holds
}

TEST(NutStream, TheMuxerRefusesFramesOutOfTimeOrderAndOversizedAudio) {
    BufferSink sink;
    NutMuxer muxer({NutTrack::video(8, 4, 25, 1), NutTrack::audio(48000, 2, 16)}, sink);
    std::vector<unsigned char> data(4097 * 4);
    EXPECT_TRUE(muxer.writeFrame(0, 1, data.data(), 128));    // 0.04 s
    EXPECT_FALSE(muxer.writeFrame(0, 1, data.data(), 128));   // the track's frame again
    EXPECT_FALSE(muxer.writeFrame(1, 1919, data.data(), 4));  // earlier
    EXPECT_TRUE(muxer.writeFrame(1, 1920, data.data(), 4));   // the same time
    EXPECT_FALSE(muxer.writeFrame(1, 2000, data.data(), 4097 * 4));
    EXPECT_TRUE(muxer.writeFrame(1, 2000, data.data(), 4096 * 4));
    EXPECT_FALSE(muxer.writeFrame(2, 3000, data.data(), 4));  // no such track
    const size_t written = sink.bytes.size();
    EXPECT_FALSE(muxer.finish(1, 1999));  // before the last frame
    EXPECT_TRUE(muxer.finish(1, 6096));
    EXPECT_EQ(nutread::read(sink.bytes).error, "");
    EXPECT_GT(sink.bytes.size(), written);
    EXPECT_EQ(compareNutTimes({1601, 1, 48000}, {1, 1001, 30000}), -1);
    EXPECT_EQ(compareNutTimes({8008, 1, 48000}, {5, 1001, 30000}), 0);
    EXPECT_EQ(compareNutTimes({3, 1, 25}, {5759, 1, 48000}), 1);
}

TEST(NutStream, FfprobeReadsBothTracks) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.file("segment.nut");
    const ChannelInfo info = channelInfo(40, 30, 30000, 1001, 9, 44100, 1, 8);
    save(segmentStream(info), path);
    auto fields = probe(path,
                        "stream=index,codec_name,pix_fmt,width,height,r_frame_rate,sample_rate,channels,"
                        "nb_read_packets");
    EXPECT_EQ(fields["noise"], "");
    EXPECT_EQ(fields["0.codec_name"], "rawvideo");
    EXPECT_EQ(fields["0.pix_fmt"], "bgra");
    EXPECT_EQ(fields["0.width"], "40");
    EXPECT_EQ(fields["0.height"], "30");
    EXPECT_EQ(fields["0.r_frame_rate"], "30000/1001");
    EXPECT_EQ(fields["0.nb_read_packets"], "9");
    EXPECT_EQ(fields["1.codec_name"], "pcm_u8");
    EXPECT_EQ(fields["1.sample_rate"], "44100");
    EXPECT_EQ(fields["1.channels"], "1");
    EXPECT_EQ(fields["1.nb_read_packets"], "9");
    // From a file, ffprobe takes the length from the index: 9 frames of
    // 1001/30000 s, and says nothing else.
    fields = probe(path, "format=duration", true);
    EXPECT_EQ(fields["-1.duration"], "0.300300");
    EXPECT_EQ(fields["noise"], "");
}

// A saved stream read by ffprobe and ffmpeg at level warning: ffprobe says
// nothing but the duration the index gives, ffmpeg decoding every frame says
// nothing but its note on the audio track's channel layout (which it prints
// for any input without one, a plain WAV file too, and which the format has
// no field for); and `-ss T` lands on the exact picture at the first, a
// middle, the second last and the last frame. The pictures' bytes say
// which frame they are.
TEST(NutStream, FfmpegSeeksASavedStreamToTheExactFrameWithoutAWord) {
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
        ScratchDir dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string path = dir.file("saved.nut");
        save(segmentStream(c.info), path);
        EXPECT_EQ(outputOf("ffprobe -v warning -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'"),
                  std::string(c.duration) + "\n")
            << c.name;
        const std::string note =
            c.layoutNote ? std::string("Guessed Channel Layout for Input Stream #0.1 : ") + c.layoutNote + "\n" : "";
        EXPECT_EQ(outputOf("ffmpeg -nostdin -v warning -i '" + path + "' -f null -"), note) << c.name;
        const int32_t last = c.info.frameCount - 1;
        for (int32_t frame : {0, c.info.frameCount / 3, last - 1, last}) {
            // The frame's start in microseconds, rounded up: no earlier frame starts there.
            const int64_t micros = (int64_t{frame} * c.info.scale * 1000000 + c.info.rate - 1) / c.info.rate;
            char at[32];
            std::snprintf(at, sizeof at, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                          static_cast<long long>(micros % 1000000));
            const std::string out = dir.file("frame.bgra");
            EXPECT_EQ(outputOf("ffmpeg -nostdin -v warning -y -ss " + std::string(at) + " -i '" + path +
                               "' -map 0:v -frames:v 1 -f rawvideo '" + out + "'"),
                      note)
                << c.name << " at " << at;
            EXPECT_TRUE(fileBytes(out) == picture(c.info, frame)) << c.name << " frame " << frame << " at " << at;
        }
    }
}

// mpv, a player of its own on the same library, started at --start=T on a
// saved stream shows the exact frame (written as a PNG by --vo=image; no
// display needed), compared in its colour bytes (the image has no alpha).
TEST(NutStream, MpvStartsASavedStreamOnTheExactFrame) {
    if (std::system("command -v mpv > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mpv is not installed here (scripts/setup installs it)";
    }
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const ChannelInfo info = channelInfo(32, 16, 25, 1, 50, 48000, 2, 16);
    const std::string path = dir.file("saved.nut");
    save(segmentStream(info), path);
    for (int32_t frame : {0, 17, 49}) {
        const std::string shots = dir.file("shots" + std::to_string(frame));
        const std::string at = std::to_string(frame / 25) + "." + std::to_string(frame % 25 * 4 + 100).substr(1);
        outputOf("mpv --no-config --really-quiet --no-audio --start=" + at +
                 " --frames=1 --vo=image "
                 "--vo-image-format=png --vo-image-outdir='" +
                 shots + "' '" + path + "'");
        const std::string raw = dir.file("shot.bgra");
        outputOf("ffmpeg -nostdin -v error -y -i '" + shots + "/00000001.png' -f rawvideo -pix_fmt bgra '" + raw + "'");
        const std::vector<unsigned char> shown = fileBytes(raw);
        const std::vector<unsigned char> expected = picture(info, frame);
        ASSERT_EQ(shown.size(), expected.size()) << "frame " << frame << " at " << at;
        bool same = true;
        for (size_t i = 0; i < shown.size(); ++i) same = same && (i % 4 == 3 || shown[i] == expected[i]);
        EXPECT_TRUE(same) << "frame " << frame << " at " << at;
    }
}

}  // namespace
