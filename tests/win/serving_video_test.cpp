// The video server end to end: every rule seen from the client and from the
// host's call log, random access, the host's own buffer and wide rows, and
// the log lines with the frame checksum.
// locks: drive_c
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "settings/weighted_checksum.h"
#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ChannelClient;
using wintest::frameRange;
using wintest::ServingHost;

constexpr int32_t width = 64, height = 48;
const std::string frameOptions = "--width 64 --height 48 --last 99";

std::vector<int32_t> joined(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The reply to one video request, as the client sees it.
struct VideoReply {
    int32_t rowBytes = 0;
    int32_t frameBytes = 0;
    std::vector<unsigned char> payload;
};

VideoReply fetch(ChannelClient& client, int32_t frameNumber) {
    VideoReply reply;
    EXPECT_TRUE(client.request(0, frameNumber)) << "no reply for frame " << frameNumber;
    reply.rowBytes = client.block().param2;
    reply.frameBytes = client.block().param3;
    reply.payload = client.payload(static_cast<size_t>(std::max(reply.frameBytes, 0)));
    return reply;
}

bool holds(const VideoReply& reply, int32_t frame) {
    return reply.rowBytes == width * 4 && reply.frameBytes == width * 4 * height &&
           wintest::isSyntheticFrame(reply.payload.data(), frame, width, height, reply.rowBytes);
}

bool filled(const VideoReply& reply, unsigned char value) {
    return reply.rowBytes == width * 4 && reply.frameBytes == width * 4 * height &&
           wintest::isFilled(reply.payload.data(), reply.payload.size(), value);
}

void removeLogs() {
    for (int n = 0; n < 30; ++n) DeleteFileA(("c:\\LogFile" + std::to_string(n) + ".log").c_str());
}

// The texts of the log's lines, without their time stamps; each line must
// carry one ("HH:MM:SS MM/DD/YY  ::  ").
std::vector<std::string> logTexts(const std::string& path) {
    std::string text = wintest::readText(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.size() > 23 && line.compare(17, 6, "  ::  ") == 0 && line[2] == ':' && line[11] == '/') {
            lines.push_back(line.substr(23));
        }
        start = end + 2;
    }
    return lines;
}

int32_t syntheticChecksum(int32_t frame) {
    WeightedChecksum sum;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = synthetic::pixel(frame, x, y);
            for (int b = 0; b < 3; ++b) sum.add(static_cast<int32_t>((pixel >> (8 * b)) & 0xFF));
        }
    }
    return sum.value();
}

TEST(ServingVideo, EveryRuleFromTheClientTheCallLogAndTheLog) {
    removeLogs();
    ServingHost host("serving_video_rules", "timeouton=0 log=1", frameOptions + " --output C:\\V\\Rules.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("rules.avi0")) << host.process().output();

    EXPECT_TRUE(holds(fetch(client, 0), 0));  // normal read
    EXPECT_TRUE(holds(fetch(client, 0), 0));  // the first frame again: from the cache
    for (int32_t f = 1; f <= 9; ++f) EXPECT_TRUE(holds(fetch(client, f), f)) << f;
    EXPECT_TRUE(filled(fetch(client, 5), 0x0A));  // backward: filler frame
    EXPECT_TRUE(filled(fetch(client, 9), 0x0A));  // the last read again: filler frame
    EXPECT_TRUE(holds(fetch(client, 14), 14));    // forward jump over 10 to 13
    for (int32_t f = 15; f <= 99; ++f) ASSERT_TRUE(holds(fetch(client, f), f)) << f;
    EXPECT_TRUE(holds(fetch(client, 0), 0));  // first after last: read twice
    for (int32_t f = 1; f <= 99; ++f) ASSERT_TRUE(holds(fetch(client, f), f)) << f;
    EXPECT_TRUE(filled(fetch(client, 100), 0xFF));      // beyond the end
    EXPECT_TRUE(filled(fetch(client, INT_MAX), 0xFF));  // far beyond: one fill, not 2^31 reads
    EXPECT_TRUE(holds(fetch(client, 0), 0));            // the export's start is still served

    std::string output = host.finish();
    EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
    EXPECT_EQ(
        host.videoCalls(),
        joined({{0}, frameRange(1, 9), frameRange(10, 14), frameRange(15, 99), {0, 0}, frameRange(1, 99), {0, 0}}));

    std::vector<std::string> lines = logTexts("c:\\LogFile0.log");
    auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    for (int32_t f : {0, 1, 9, 15, 99}) {
        std::string expected =
            "Read Normal (Frame=" + std::to_string(f) + ") CRC =" + std::to_string(syntheticChecksum(f)) + " ";
        EXPECT_TRUE(has(expected)) << expected;
    }
    std::string log = wintest::readText("c:\\LogFile0.log");
    EXPECT_TRUE(has("Dummy frame inserted (Frame=5)")) << log;
    EXPECT_TRUE(has("Dummy frame inserted (Frame=9)"));
    // A jump writes no checksum line: the next line is the next request's.
    auto sync = std::find(lines.begin(), lines.end(), "Sync to frame (FromFrame=14) (ToFrame=10)");
    ASSERT_NE(sync, lines.end());
    ASSERT_NE(sync + 1, lines.end());
    EXPECT_EQ(sync[1].rfind("Read Normal (Frame=15) ", 0), 0u) << sync[1];
    EXPECT_TRUE(has("Last video frame read (End=99) (Readframe=99)"));
    EXPECT_TRUE(has("Go to StartFram (Read=0) (LastReadframe=99)"));
    EXPECT_TRUE(has("Compensate bug"));
    EXPECT_TRUE(has("VideoFrame out of range (Readframe=100)"));
    EXPECT_TRUE(has("VideoFrame out of range (Readframe=2147483647)"));
    EXPECT_TRUE(has("zero adding in buffer (NrBytes=12288)"));
    EXPECT_TRUE(has("Sync to frame (FromFrame=2147483647) (ToFrame=100)"));
}

TEST(ServingVideo, RandomAccessReadsEveryRequestFromTheHost) {
    ServingHost host("serving_video_random", "timeouton=0 random=1",
                     "--width 64 --height 48 --first 10 --last 109 --output C:\\V\\Random.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("random.avi0")) << host.process().output();
    // Segment-relative numbers: 0 is frame 10; -5 lies before the export.
    for (int32_t n : {9, 5, 5, 0, 60, -5}) EXPECT_TRUE(holds(fetch(client, n), 10 + n)) << n;
    host.finish();
    EXPECT_EQ(host.videoCalls(), (std::vector<int32_t>{19, 15, 15, 10, 70, 5}));
}

TEST(ServingVideo, FramesBeforeTheExportAreDummiesInOrderedMode) {
    ServingHost host("serving_video_before", "timeouton=0",
                     "--width 64 --height 48 --first 10 --last 109 --output C:\\V\\Before.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("before.avi0")) << host.process().output();
    EXPECT_TRUE(filled(fetch(client, -5), 0x0A));
    EXPECT_TRUE(filled(fetch(client, INT_MIN), 0x0A));
    EXPECT_TRUE(holds(fetch(client, 0), 10));
    host.finish();
    EXPECT_EQ(host.videoCalls(), (std::vector<int32_t>{10}));
}

struct BufferCase {
    const char* name;
    const char* options;
    int32_t w, h, rowBytes;
};

TEST(ServingVideo, HostsOwnBufferAndWideRows) {
    const BufferCase cases[] = {
        {"own", "--own-buffer --width 64 --height 48", 64, 48, 256},
        // Rows of 288 bytes do not fit a payload of one frame: packed.
        {"packed", "--stride 288 --width 64 --height 48", 64, 48, 256},
        // 16 x 16 with 96-byte rows fits the audio-sized payload: as laid out.
        {"wide", "--stride 96 --width 16 --height 16", 16, 16, 96},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string channel = std::string("buffer") + c.name + ".avi";
        ServingHost host(std::string("serving_video_") + c.name, "timeouton=0",
                         std::string(c.options) + " --last 20 --output C:\\V\\" + channel);
        ChannelClient client;
        ASSERT_TRUE(client.connect(channel + "0")) << host.process().output();
        for (int32_t n : {0, 1, 0, 2}) {  // the second 0 comes from the cache
            ASSERT_TRUE(client.request(0, n));
            int32_t expected = n;
            EXPECT_EQ(client.block().param2, c.rowBytes) << n;
            EXPECT_EQ(client.block().param3, c.rowBytes * c.h) << n;
            std::vector<unsigned char> pixels = client.payload(static_cast<size_t>(c.rowBytes * c.h));
            EXPECT_TRUE(wintest::isSyntheticFrame(pixels.data(), expected, c.w, c.h, c.rowBytes)) << n;
        }
        host.finish();
        EXPECT_EQ(host.videoCalls(), (std::vector<int32_t>{0, 1, 2}));
    }
}

}  // namespace
