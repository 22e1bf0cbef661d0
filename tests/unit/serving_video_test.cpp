// The video server's five rules, its frame cache, random access, the fills,
// its log lines and its frame checksum, against a synthetic host that
// records which frames it was asked for.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "native_platform/native_test_hooks.h"
#include "serving/video_server.h"
#include "settings/compile_settings.h"
#include "settings/weighted_checksum.h"
#include "doubles/host_double.h"

namespace {

// The log lines' texts, without their time stamps.
std::vector<std::string> logLines(const DiagLog& log) {
    // mapPath turns the log's own file name into its place under the scratch root. If no log was
    // written, the first getline fails and the result is empty.
    std::ifstream in(platform::test::mapPath(log.logName));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // The mark is 6 characters long, so the text starts at mark + 6. Lines without the mark
        // are dropped, not reported.
        size_t mark = line.find("  ::  ");
        if (mark != std::string::npos) lines.push_back(line.substr(mark + 6));
    }
    return lines;
}

// What a request gets depends on the server's position, lastFrameRead(). The next number is read
// normally, an earlier or equal one gets a filler, and a later one makes the server read up to it;
// a cached frame, or the first frame after the last, is handled apart. Tests therefore bring the
// server to a known position with serveRange, note the log's length in seen and clear videoCalls,
// then check only what one more request adds.
class Video : public testing::Test {
protected:
    // F = 0, L = 99, 2 x 2 pixels; the payload holds exactly one frame.
    Video() : host(2, 2, 0, 99) { host.maxAudioBlock = 16; }
    void SetUp() override {
        compileSettings().setDefaults();
        compileSettings().createLog = 1;
        platform::test::clearMessages();
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Named after the running test, so that no two tests of this fixture open the same
        // channel.
        channelName = "video_" + name + "0";
        ASSERT_EQ(channel.open(channelName.c_str(), host.record, host.callbacks), 0);
        replyEvent = "Tarnello__reply__" + channelName;
    }
    // Serves one request and checks that exactly one reply was signalled.
    void serve(VideoServer& server, int32_t frame) {
        // The reply must be signalled before serveFrame returns, since neither wait below gives it
        // any time. The first wait uses the signal up, which is why the second must find none.
        server.serveFrame(frame, channel);
        EXPECT_TRUE(platform::test::waitEvent(replyEvent.c_str(), 0)) << "reply for " << frame;
        EXPECT_FALSE(platform::test::waitEvent(replyEvent.c_str(), 0)) << "second reply for " << frame;
    }
    void serveRange(VideoServer& server, int32_t from, int32_t to) {
        for (int32_t f = from; f <= to; ++f) serve(server, f);
    }
    // In a reply param2 carries the bytes per row and param3 the bytes of the whole frame: 8 and
    // 16 for 2 x 2 pixels of 4 bytes.
    int32_t rowBytes() const { return channel.view->param2; }
    int32_t frameBytes() const { return channel.view->param3; }
    // Every pixel of the payload holds this frame number.
    bool holdsFrame(int32_t frame, int32_t pixels = 4) {
        // The host double paints a frame by writing its number as a 32-bit value into each pixel.
        // Frame 0 is therefore all zero bytes, and its checksum is 0.
        for (int32_t p = 0; p < pixels; ++p) {
            int32_t value;
            std::memcpy(&value, channel.payload() + 4 * p, 4);
            if (value != frame) return false;
        }
        return true;
    }
    bool filledWith(unsigned char value, int32_t bytes = 16) {
        for (int32_t i = 0; i < bytes; ++i) {
            if (channel.payload()[i] != value) return false;
        }
        return true;
    }
    std::vector<std::string> linesAfter(const DiagLog& log, size_t skip) {
        std::vector<std::string> lines = logLines(log);
        // The skip is limited to the number of lines, so a log shorter than expected gives an
        // empty list instead of an iterator past the end.
        return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(skip, lines.size())), lines.end());
    }

    HostDouble host;
    IpcChannel channel;
    std::string channelName;
    std::string replyEvent;
};

using Lines = std::vector<std::string>;

// A server over a host and channel of its own, for cases that need another
// frame size or host behaviour: configure host, then start().
struct Rig {
    Rig(int32_t width, int32_t height, int32_t maxAudioBlock) : host(width, height, 0, 9) {
        host.maxAudioBlock = maxAudioBlock;
    }
    void start(const std::string& name) {
        ASSERT_EQ(channel.open(name.c_str(), host.record, host.callbacks), 0);
        server = std::make_unique<VideoServer>(host.callbacks, host.record, log);
        // With frame 0 registered, the first request for it fills slot 0 and a second one can be
        // answered from the copy.
        server->registerFrame(0);
    }
    HostDouble host;
    IpcChannel channel;
    DiagLog log;
    // Declared last and so destroyed first, while the log, channel and host it was built from
    // still exist.
    std::unique_ptr<VideoServer> server;
};

TEST_F(Video, FirstRequestIsANormalReadThatFillsTheSlot) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    ASSERT_TRUE(server.registerFrame(0));
    // At -1 the position is just before frame 0, so the first request already counts as the next
    // frame in order.
    EXPECT_EQ(server.lastFrameRead(), -1);
    serve(server, 0);
    EXPECT_EQ(host.videoCalls, std::vector<int32_t>{0});
    EXPECT_EQ(server.lastFrameRead(), 0);
    EXPECT_EQ(server.cache().slots[0].valid, 1);
    EXPECT_EQ(server.cache().slots[0].byteSize, 16);
    EXPECT_EQ(rowBytes(), 8);
    EXPECT_EQ(frameBytes(), 16);
    EXPECT_TRUE(holdsFrame(0));
    EXPECT_EQ(logLines(log), (Lines{"Read Normal (Frame=0) CRC =0 "}));
}

TEST_F(Video, SameFirstFrameAgainComesFromTheCache) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    server.registerFrame(0);
    serve(server, 0);
    // Spoil the payload and the row length, so that the checks below pass only if the cache hit
    // writes both again.
    std::memset(channel.payload(), 0x33, 16);
    channel.view->param2 = 0;
    serve(server, 0);
    EXPECT_EQ(host.videoCalls.size(), 1u);
    EXPECT_EQ(server.lastFrameRead(), 0);
    EXPECT_EQ(rowBytes(), 8);
    EXPECT_EQ(frameBytes(), 16);
    EXPECT_TRUE(holdsFrame(0));
    EXPECT_EQ(logLines(log).size(), 1u);  // a cache hit logs nothing
    serve(server, 1);
    EXPECT_EQ(host.videoCalls, (std::vector<int32_t>{0, 1}));
}

TEST_F(Video, BackwardJumpGetsAFillerFrame) {
    // Frame 9 is the one just read: asking for it again counts as backward too, because it was not
    // registered. Each round needs a fresh host, as the count of 10 calls covers one round only.
    for (int32_t asked : {5, 9}) {
        HostDouble fresh(2, 2, 0, 99);
        DiagLog log;
        VideoServer server(fresh.callbacks, fresh.record, log);
        server.registerFrame(0);
        serveRange(server, 0, 9);
        size_t seen = logLines(log).size();
        serve(server, asked);
        EXPECT_EQ(fresh.videoCalls.size(), 10u);
        EXPECT_TRUE(filledWith(0x0A));
        EXPECT_EQ(rowBytes(), 8);
        EXPECT_EQ(frameBytes(), 16);
        EXPECT_EQ(server.lastFrameRead(), 9);
        EXPECT_EQ(linesAfter(log, seen), (Lines{"Dummy frame inserted (Frame=" + std::to_string(asked) + ")"}));
        // The filler left the position at 9, so frame 10 is still the next one and is read
        // normally.
        serve(server, 10);
        EXPECT_EQ(fresh.videoCalls.back(), 10);
    }
}

TEST_F(Video, ForwardJumpReadsEveryFrameInBetweenAndRepliesOnce) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    server.registerFrame(0);
    serveRange(server, 0, 9);
    size_t seen = logLines(log).size();
    host.videoCalls.clear();
    serve(server, 14);
    // From position 9 the server reads 10 to 14 one by one into the same payload, so only frame 14
    // remains when the single reply goes out.
    EXPECT_EQ(host.videoCalls, (std::vector<int32_t>{10, 11, 12, 13, 14}));
    EXPECT_TRUE(holdsFrame(14));
    EXPECT_EQ(server.lastFrameRead(), 14);
    // FromFrame is the frame asked for and ToFrame the first one read on the way. Frames read
    // during a sync get no checksum line.
    EXPECT_EQ(linesAfter(log, seen), (Lines{"Sync to frame (FromFrame=14) (ToFrame=10)"}));
}

TEST_F(Video, FirstFrameAfterTheLastIsReadTwiceAndRenewsTheSlot) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    server.registerFrame(0);
    serveRange(server, 0, 99);
    size_t seen = logLines(log).size();
    // The note about the last frame is written before that frame's own checksum line, hence the
    // last line but one.
    EXPECT_EQ(logLines(log)[seen - 2], "Last video frame read (End=99) (Readframe=99)");
    host.videoCalls.clear();
    std::memset(server.cache().slots[0].copy, 0x44, 16);  // tell a renewed copy from the old one
    serve(server, 0);
    // The slot for frame 0 is valid, yet the host is asked: the return from the last frame to the
    // first is decided before the cache is looked at. One call is the compensating read, the other
    // the normal read that stores the copy anew.
    EXPECT_EQ(host.videoCalls, (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(holdsFrame(0));
    int32_t cached;
    std::memcpy(&cached, server.cache().slots[0].copy, 4);
    EXPECT_EQ(cached, 0);
    EXPECT_EQ(linesAfter(log, seen), (Lines{"Go to StartFram (Read=0) (LastReadframe=99)", "Compensate bug",
                                            "Read Normal (Frame=0) CRC =0 "}));
}

TEST_F(Video, FramesBeyondTheEndAreFilledWithoutAskingTheHost) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    serveRange(server, 0, 99);
    size_t seen = logLines(log).size();
    host.videoCalls.clear();
    serve(server, 100);
    EXPECT_TRUE(filledWith(0xFF));
    EXPECT_EQ(rowBytes(), 8);
    EXPECT_EQ(frameBytes(), 16);
    // A filled frame does not move the position, so it stays on the last real frame.
    EXPECT_EQ(server.lastFrameRead(), 99);
    // The normal read's checksum line covers the fill: 3 x 255 per pixel.
    WeightedChecksum expected;
    // Four pixels with three counted bytes each make 12 bytes, although the fill itself covers 16.
    for (int i = 0; i < 12; ++i) expected.add(255);
    EXPECT_EQ(linesAfter(log, seen),
              (Lines{"VideoFrame out of range (Readframe=100)", "zero adding in buffer (NrBytes=16)",
                     "Read Normal (Frame=100) CRC =" + std::to_string(expected.value()) + " "}));
    seen = logLines(log).size();
    // The position is still 99, so 101 is two ahead and not the next frame. The sync starts at
    // 100, but only the frame asked for is filled and logged.
    serve(server, 101);  // a forward jump, beyond the end
    EXPECT_TRUE(host.videoCalls.empty());
    EXPECT_TRUE(filledWith(0xFF));
    EXPECT_EQ(linesAfter(log, seen),
              (Lines{"Sync to frame (FromFrame=101) (ToFrame=100)", "VideoFrame out of range (Readframe=101)",
                     "zero adding in buffer (NrBytes=16)"}));
}

TEST_F(Video, FarBeyondTheEndCostsAtMostTheExportsLength) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    serve(server, 0);
    // Reading stops at the last frame, so this costs frames 1 to 99 and one fill. A loop up to the
    // number asked for would take about two thousand million steps.
    serve(server, INT_MAX);
    EXPECT_EQ(host.videoCalls.size(), 100u);  // frames 0 to 99, each once
    EXPECT_EQ(host.videoCalls.back(), 99);
    EXPECT_TRUE(filledWith(0xFF));
    EXPECT_EQ(server.lastFrameRead(), 99);
}

TEST_F(Video, AfterAJumpAwayTheCachedFrameComesBackButTheNextOneIsAFiller) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    server.registerFrame(0);
    serveRange(server, 0, 49);
    // Here the position is 49 and not the last frame, so the cached copy is used and the host
    // stays at 50 calls.
    serve(server, 0);
    EXPECT_TRUE(holdsFrame(0));
    EXPECT_EQ(host.videoCalls.size(), 50u);
    // The cache hit left the position at 49, so frame 1 lies behind it and gets the filler.
    serve(server, 1);
    EXPECT_TRUE(filledWith(0x0A));
    EXPECT_EQ(server.lastFrameRead(), 49);
}

TEST_F(Video, RandomAccessAsksTheHostForEveryRequest) {
    compileSettings().randomAccess = 1;
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    server.registerFrame(0);
    serveRange(server, 0, 9);
    size_t seen = logLines(log).size();
    host.videoCalls.clear();
    // Repeats, backward and forward jumps, the registered frame 0 and even a number before the
    // start all go straight to the host, and the position follows each of them.
    for (int32_t f : {5, 5, 0, 60, -3}) serve(server, f);
    EXPECT_EQ(host.videoCalls, (std::vector<int32_t>{5, 5, 0, 60, -3}));
    EXPECT_TRUE(holdsFrame(-3));
    EXPECT_EQ(server.lastFrameRead(), -3);
    std::vector<std::string> lines = linesAfter(log, seen);
    ASSERT_EQ(lines.size(), 5u);
    // Only the part before the checksum is compared, as frame 5 has bytes that are not zero. Frame
    // 0 sums to 0, so its line can be checked whole.
    EXPECT_EQ(lines[0].substr(0, 20), "Read Normal (Frame=5");
    EXPECT_EQ(lines[2], "Read Normal (Frame=0) CRC =0 ");
}

TEST_F(Video, ChecksumOfOnePixelSkipsItsFourthByte) {
    Rig rig(1, 1, 4);
    rig.host.video.getVideoFrame = [](int32_t, void** pixels, int32_t* rowBytes, void*, int32_t, int32_t) {
        const unsigned char bytes[4] = {1, 2, 3, 4};
        std::memcpy(*pixels, bytes, 4);
        *rowBytes = 4;
        return int32_t{0};
    };
    rig.start("video_one_pixel0");
    rig.server->serveFrame(0, rig.channel);
    // Weights of 1, 2 and 3 on the first three bytes give 1 + 4 + 9 = 14; a fourth term of 4 x 4
    // would make it 30.
    EXPECT_EQ(logLines(rig.log), (Lines{"Read Normal (Frame=0) CRC =14 "}));
}

TEST_F(Video, NoLogMeansNoLinesAndNoFile) {
    compileSettings().createLog = 0;
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    // Normal reads, then a filler for frame 1 and a sync past the end for 200: with the log on,
    // each of these would write lines.
    serveRange(server, 0, 3);
    serve(server, 1);
    serve(server, 200);
    EXPECT_EQ(log.created, 0);
}

TEST_F(Video, FiveSlotsAtMost) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    for (int32_t f : {0, 10, 20, 30, 40}) EXPECT_TRUE(server.registerFrame(f));
    // The refused sixth frame must not push out an earlier one, so slot 4 still holds 40.
    EXPECT_FALSE(server.registerFrame(50));
    EXPECT_EQ(server.cache().slots[4].frameNumber, 40);
}

TEST_F(Video, FrameRegisteredTwiceTakesTwoSlotsAndTheFirstIsUsed) {
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    server.registerFrame(3);
    server.registerFrame(3);
    serveRange(server, 0, 3);
    // Registering does not look for duplicates, and the read stores its copy in the first slot
    // that matches, so the second one is never filled.
    EXPECT_EQ(server.cache().slots[0].valid, 1);
    EXPECT_EQ(server.cache().slots[1].valid, 0);
}

TEST_F(Video, SecondSegmentStartsWithANormalReadOfItsFirstFrame) {
    HostDouble split(2, 2, 0, 499);
    split.maxAudioBlock = 16;
    IpcChannel first, second;
    ASSERT_EQ(first.open("video_split0", split.record, split.callbacks), 0);
    ASSERT_EQ(second.open("video_split1", split.record, split.callbacks), 0);
    DiagLog log;
    VideoServer server(split.callbacks, split.record, log);
    server.registerFrame(0);
    server.registerFrame(250);
    // serveFrame is called directly because serve() waits for the reply event of the fixture's own
    // channel, not of these two.
    for (int32_t f = 0; f <= 249; ++f) server.serveFrame(f, first);
    split.videoCalls.clear();
    server.serveFrame(250, second);
    // The position belongs to the server and not to the channel: after 249 on the first channel,
    // 250 on the second is simply the next frame.
    EXPECT_EQ(split.videoCalls, std::vector<int32_t>{250});
    EXPECT_EQ(server.cache().slots[1].valid, 1);
    int32_t value;
    std::memcpy(&value, second.payload(), 4);
    EXPECT_EQ(value, 250);
}

// Hosts that deliver frames in their own buffers with wide rows.
TEST_F(Video, WideRowsThatFitAreServedAsTheHostLaidThemOut) {
    // Two rows of 12 bytes take 24 of the 64 payload bytes, so the 4 spare bytes of each row can
    // stay.
    Rig rig(2, 2, 64);
    rig.host.ownBuffer = true;
    rig.host.stride = 12;
    rig.start("video_wide_fit0");
    IpcChannel& roomy = rig.channel;
    rig.server->serveFrame(0, roomy);
    EXPECT_EQ(roomy.view->param2, 12);
    EXPECT_EQ(roomy.view->param3, 24);
    EXPECT_EQ(std::memcmp(roomy.payload(), rig.host.own.data(), 24), 0);
    // Cleared so that the bytes checked next must come from the cached copy, which has to keep the
    // row length of 12 as well.
    std::memset(roomy.payload(), 0, 24);
    rig.server->serveFrame(0, roomy);  // from the cache, the same reply
    EXPECT_EQ(roomy.view->param2, 12);
    EXPECT_EQ(roomy.view->param3, 24);
    EXPECT_EQ(std::memcmp(roomy.payload(), rig.host.own.data(), 24), 0);
}

TEST_F(Video, WideRowsThatDoNotFitArePackedIntoTheFrame) {
    // Two rows need 24 or 8000 bytes but the payload holds 16, so each row is reduced to its 8
    // bytes of pixels and the reply gives the packed sizes.
    for (int32_t stride : {12, 4000}) {
        Rig rig(2, 2, 16);
        rig.host.ownBuffer = true;
        rig.host.stride = stride;
        rig.start("video_wide_pack" + std::to_string(stride));
        IpcChannel& tight = rig.channel;
        rig.server->serveFrame(0, tight);
        EXPECT_EQ(tight.view->param2, 8);
        EXPECT_EQ(tight.view->param3, 16);
        for (int p = 0; p < 4; ++p) {
            int32_t value;
            std::memcpy(&value, tight.payload() + 4 * p, 4);
            EXPECT_EQ(value, 0) << p;
        }
        rig.server->serveFrame(0, tight);  // the cached copy is the packed frame
        EXPECT_EQ(tight.view->param2, 8);
        EXPECT_EQ(tight.view->param3, 16);
    }
}

TEST_F(Video, ClaimedFrameLargerThanThePayloadIsCutToIt) {
    // Two rows of 1 << 30 bytes make 2147483648, one more than a signed 32-bit number holds. The
    // size must be worked out in a wider type before it is cut to 16.
    Rig rig(2, 2, 16);
    // Renders in place but reports rows of a gigabyte.
    rig.host.video.getVideoFrame = [](int32_t, void**, int32_t* rowBytes, void*, int32_t, int32_t) {
        *rowBytes = 1 << 30;
        return int32_t{0};
    };
    rig.start("video_liar0");
    rig.server->serveFrame(0, rig.channel);
    EXPECT_EQ(rig.channel.view->param3, 16);
    // The cut size is what gets cached, so the second reply cannot copy more than the payload
    // holds either.
    EXPECT_EQ(rig.server->cache().slots[0].byteSize, 16);
    rig.server->serveFrame(0, rig.channel);
    EXPECT_EQ(rig.channel.view->param3, 16);
}

TEST_F(Video, NegativeRowLengthServesNoBytes) {
    Rig rig(2, 2, 16);
    rig.host.video.getVideoFrame = [](int32_t, void** pixels, int32_t* rowBytes, void*, int32_t, int32_t) {
        // Static, because the server may read the buffer after the callback has returned.
        static unsigned char own[16];
        *pixels = own;
        *rowBytes = -8;
        return int32_t{0};
    };
    rig.start("video_negative0");
    rig.server->serveFrame(0, rig.channel);
    // Two rows of -8 bytes would give -16; the size is held at 0, so a negative length never
    // reaches the reply.
    EXPECT_EQ(rig.channel.view->param3, 0);
}

}  // namespace
