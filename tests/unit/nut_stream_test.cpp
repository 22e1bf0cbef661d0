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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nut_muxer.h"
#include "segment_stream.h"
#include "stream_info.h"
#include "support/nut_reader.h"

namespace {

struct BufferSink : NutSink {
    std::vector<unsigned char> bytes;
    bool write(const unsigned char* data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
};

StreamInfo channelInfo(int32_t width, int32_t height, int32_t rate, int32_t scale, int32_t frames, int32_t audioRate,
                       int32_t channels, int32_t bits) {
    StreamInfo info;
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
std::vector<unsigned char> picture(const StreamInfo& info, int32_t frame) {
    std::vector<unsigned char> p(static_cast<size_t>(info.rawFrameBytes()));
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(frame * 7 + i);
    return p;
}
std::vector<unsigned char> audio(const StreamInfo& info, int32_t first, int32_t end) {
    std::vector<unsigned char> a(static_cast<size_t>(end - first) * info.blockAlign());
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(first * 3 + i);
    return a;
}

// The whole segment through SegmentStream, as pull writes it.
std::vector<unsigned char> segmentStream(const StreamInfo& info) {
    BufferSink sink;
    SegmentStream stream(info, sink);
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
        StreamInfo info;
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

// Time of a frame in seconds, for checking the order (the rates here make
// doubles exact enough).
double seconds(const nutread::File& f, uint64_t pts, uint64_t timeBase) {
    return static_cast<double>(pts) * f.main.timeBases[timeBase].first / f.main.timeBases[timeBase].second;
}

TEST(NutStream, EveryFrameBehindASyncpointInTimeOrderWithItsTimestamp) {
    struct Case {
        const char* name;
        StreamInfo info;
    };
    const Case cases[] = {
        {"25 fps", channelInfo(8, 4, 25, 1, 12, 48000, 2, 16)},
        {"30000/1001 at 44.1 kHz", channelInfo(8, 4, 30000, 1001, 12, 44100, 1, 8)},
        {"5 fps: 9600 samples a frame", channelInfo(8, 4, 5, 1, 4, 48000, 2, 16)},
        {"video only", channelInfo(8, 4, 24, 1, 5, 0, 2, 16)},
    };
    for (const Case& c : cases) {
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
        EXPECT_EQ(f.items.back().position + 8 + 1 + f.items.back().body.size() + 4, bytes.size());
    }
}

// Where the picture stands among its audio: first when they start together,
// after the audio's first piece when that starts earlier.
TEST(NutStream, ThePictureComesFirstUnlessItsAudioStartsEarlier) {
    struct Case {
        const char* name;
        StreamInfo info;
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
    const StreamInfo info = channelInfo(1920, 1088, 25, 1, 3, 48000, 2, 16);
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
    std::vector<uint64_t> frameBefore;  // where the frame before each copy began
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
            if (known == firstCopy.end()) firstCopy[key] = item.body;
            else EXPECT_EQ(known->second, item.body);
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
    // Nothing after the closing headers.
    const nutread::Item& last = f.items.back();
    EXPECT_EQ(last.startcode, nutread::streamCode);
    EXPECT_EQ(last.position + 8 + 1 + last.body.size() + 4, bytes.size());

    // A stream of no frames still holds the headers three times.
    const nutread::File empty = nutread::read(segmentStream(channelInfo(8, 4, 25, 1, 0, 48000, 2, 16)));
    ASSERT_EQ(empty.error, "");
    EXPECT_EQ(empty.mainHeaders, 3);
}

TEST(NutStream, TheMuxerRefusesFramesOutOfTimeOrderAndOversizedAudio) {
    BufferSink sink;
    NutMuxer muxer({NutTrack::video(8, 4, 25, 1), NutTrack::audio(48000, 2, 16)}, sink);
    std::vector<unsigned char> data(4097 * 4);
    EXPECT_TRUE(muxer.writeFrame(0, 1, data.data(), 128));      // 0.04 s
    EXPECT_FALSE(muxer.writeFrame(1, 1919, data.data(), 4));    // earlier
    EXPECT_TRUE(muxer.writeFrame(1, 1920, data.data(), 4));     // the same time
    EXPECT_FALSE(muxer.writeFrame(1, 2000, data.data(), 4097 * 4));
    EXPECT_TRUE(muxer.writeFrame(1, 2000, data.data(), 4096 * 4));
    EXPECT_FALSE(muxer.writeFrame(2, 3000, data.data(), 4));    // no such track
    const size_t written = sink.bytes.size();
    EXPECT_FALSE(muxer.finish(1, 1999));  // before the last frame
    EXPECT_TRUE(muxer.finish(1, 6096));
    EXPECT_EQ(nutread::read(sink.bytes).error, "");
    EXPECT_GT(sink.bytes.size(), written);
    EXPECT_EQ(compareNutTimes({1601, 1, 48000}, {1, 1001, 30000}), -1);
    EXPECT_EQ(compareNutTimes({8008, 1, 48000}, {5, 1001, 30000}), 0);
    EXPECT_EQ(compareNutTimes({3, 1, 25}, {5759, 1, 48000}), 1);
}

// ffprobe, a reader of its own, on a stream written to a file, read from a
// pipe (as from the client) or, with fromFile, from the file itself.
std::map<std::string, std::string> probe(const std::string& path, const std::string& entries, bool fromFile = false) {
    const std::string options = "ffprobe -v error -count_packets -show_entries " + entries +
                                " -of default=noprint_wrappers=1 ";
    const std::string command = (fromFile ? options + "'" + path + "'" : "cat '" + path + "' | " + options + "-") +
                                " 2>&1";
    std::map<std::string, std::string> fields;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return fields;
    char line[512];
    int stream = -1;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            fields["noise"] += text;
            continue;
        }
        if (text.compare(0, equals, "index") == 0) stream = std::atoi(text.c_str() + equals + 1);
        fields[std::to_string(stream) + "." + text.substr(0, equals)] = text.substr(equals + 1);
    }
    pclose(pipe);
    return fields;
}

TEST(NutStream, FfprobeReadsBothTracks) {
    char pattern[] = "/tmp/tarnello-nut-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/segment.nut";
    const StreamInfo info = channelInfo(40, 30, 30000, 1001, 9, 44100, 1, 8);
    const std::vector<unsigned char> bytes = segmentStream(info);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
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
    // From a file, ffprobe finds the length at the closing syncpoint: 9 frames
    // of 1001/30000 s. (Without an index it also reports, at error level,
    // that its search for a later one found none.)
    fields = probe(path, "format=duration", true);
    EXPECT_EQ(fields["-1.duration"], "0.300300");
    std::remove(path.c_str());
    std::remove(pattern);
}

}  // namespace
