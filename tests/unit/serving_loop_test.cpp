// The serve loop natively: the info and illegal-request replies, and whole
// serving phases driven by a client thread through the in-process kernel
// objects (the status window is the recording double).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/diag_log.h"
#include "native_platform/native_test_hooks.h"
#include "resources/resource_ids.h"
#include "serving/audio_server.h"
#include "serving/serve_loop.h"
#include "serving/video_server.h"
#include "serving/status_window.h"
#include "settings/compile_settings.h"
#include "doubles/host_double.h"
#include "doubles/status_window_double.h"

namespace {

// A client of one channel: holds the section as a real client would, so it
// can still read "GONE" after the plug-in closed its end.
class Client {
public:
    explicit Client(const std::string& name) : name_(name) {
        section_ = platform::createSection(("Tarnello__data__" + name).c_str(), 60);
        std::size_t bytes = 0;
        block_ = static_cast<SharedBlock*>(platform::mapSection(section_, &bytes));
    }
    ~Client() {
        platform::unmapSection(block_);
        platform::closeHandle(section_);
    }
    bool request(int32_t type, int32_t p1 = 0, int32_t p2 = 0) {
        block_->requestType = type;
        block_->param1 = p1;
        block_->param2 = p2;
        platform::signalEvent(platform::test::findEvent(("Tarnello__request__" + name_).c_str()));
        return platform::test::waitEvent(("Tarnello__reply__" + name_).c_str(), 10000);
    }
    bool waitGone() {
        for (int i = 0; i < 1000 && block_->magic != sharedMagicGone; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return block_->magic == sharedMagicGone;
    }
    SharedBlock& block() { return *block_; }

private:
    std::string name_;
    platform::Handle section_ = nullptr;
    SharedBlock* block_ = nullptr;
};

class ServeLoop : public testing::Test {
protected:
    void SetUp() override {
        compileSettings().setDefaults();
        compileSettings().timeoutEnabled = 0;
        platform::test::clearMessages();
        platform::test::setWaitMilliseconds(20);
        statusdouble::reset();
        stopWanted = false;
        statusdouble::onPump([this] {
            if (stopWanted.exchange(false)) stopRequested = 1;
        });
    }
    void TearDown() override {
        platform::test::setWaitMilliseconds(1000);
        statusdouble::reset();
    }
    // What a user's click on "Stop serving" amounts to.
    void pressStop() {
        stopWanted = true;
        platform::test::postInput();
    }
    void openPlan(HostDouble& host, SegmentPlan& plan, const std::string& base, int segments, int32_t split) {
        plan.segmentCount = segments;
        for (int i = 0; i < segments; ++i) {
            ASSERT_EQ(plan.channel[i].open((base + std::to_string(i)).c_str(), host.record, host.callbacks), 0);
            plan.firstFrame[i] = i == 0 ? host.record.firstFrame : split;
            plan.lastFrame[i] = i == segments - 1 ? host.record.lastFrame : split - 1;
            plan.firstSample[i] = 0;
        }
    }
    std::atomic<bool> stopWanted{false};
};

struct InfoCase {
    int32_t rate, scale, first, last;
    bool video, audio, saveWav;
    int32_t audioSampleCount;
};

TEST_F(ServeLoop, InfoReply) {
    const InfoCase cases[] = {
        {25, 1, 100, 349, true, true, false, 480000},
        {30000, 1001, 0, 99, true, true, false, 160160},  // the product needs 64 bits
        {25, 1, 100, 349, true, true, true, 0},           // audio saved to WAV: none announced
        {25, 1, 100, 349, false, false, false, 0},
        {0, 1, 0, 9, true, true, false, 0},  // no timebase, no division by zero
    };
    for (const InfoCase& c : cases) {
        HostDouble host(720, 576, 0, 999);
        host.record.timebaseRate = c.rate;
        host.record.timebaseScale = c.scale;
        host.record.videoEnabled = c.video ? 1 : 0;
        host.record.audioEnabled = c.audio ? 1 : 0;
        host.maxAudioBlock = 8008;
        IpcChannel channel;
        ASSERT_EQ(channel.open("info0", host.record, host.callbacks), 0);
        writeInfoReply(channel, host.record, c.first, c.last, c.saveWav);
        const SharedBlock& b = *channel.view;
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.scale << " video " << c.video << " wav " << c.saveWav);
        EXPECT_EQ(b.param1, 1658940);
        EXPECT_EQ(b.param2, 1658940);
        EXPECT_EQ(b.rate, c.rate);
        EXPECT_EQ(b.scale, c.scale);
        EXPECT_EQ(b.frameCount, c.last - c.first + 1);
        EXPECT_EQ(b.param3, c.video ? 720 : 0);
        EXPECT_EQ(b.height, c.video ? 576 : 0);
        EXPECT_EQ(b.pixelType, c.video ? 19 : 0);
        bool audio = c.audio && !c.saveWav;
        EXPECT_EQ(b.audioRate, audio ? 48000 : 0);
        EXPECT_EQ(b.audioSampleCount, c.audioSampleCount);
        EXPECT_EQ(b.stereo, audio ? 1 : 0);
        EXPECT_EQ(b.sixteenBit, audio ? 1 : 0);
        EXPECT_EQ(b.magic, sharedMagicOpen);
    }
}

// Counts that do not fit their signed 32-bit fields are held at the largest
// value: 1118500 frames at 25 fps and 48 kHz (12 h 25 min 40 s) have
// 2147520000 samples, 36353 more than the field numbers.
TEST_F(ServeLoop, InfoReplyHoldsCountsThatPassThe32BitTop) {
    struct Row {
        int32_t first, last, frameCount, audioSampleCount;
    } rows[] = {
        {0, 1118474, 1118475, 2147472000},  // the longest whole second that fits
        {0, 1118499, 1118500, INT32_MAX},
        {0, INT32_MAX, INT32_MAX, INT32_MAX},  // 2^31 frames
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX - 99, INT32_MAX, 100, 192000},
        {INT32_MIN, INT32_MIN + 99, 100, 192000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << ".." << r.last);
        HostDouble host(16, 16, r.first, r.last);
        IpcChannel channel;
        ASSERT_EQ(channel.open("info0", host.record, host.callbacks), 0);
        writeInfoReply(channel, host.record, r.first, r.last, false);
        EXPECT_EQ(channel.view->frameCount, r.frameCount);
        EXPECT_EQ(channel.view->audioSampleCount, r.audioSampleCount);
    }
}

// Requests past the top of the 32-bit frame numbers: the client's number
// plus the segment's start is counted in 64 bits, so a frame past an export
// that ends at the top is past its end (the 0xFF filler, no host call), and
// "Video frame" shows the number the client asked for.
TEST_F(ServeLoop, VideoRequestsPastTheTopOfTheFrameNumbers) {
    compileSettings().createLog = 0;
    HostDouble host(4, 4, INT32_MAX - 9, INT32_MAX);
    IpcChannel channel;
    ASSERT_EQ(channel.open("top0", host.record, host.callbacks), 0);
    DiagLog log;
    StatusWindow status;
    AudioServer audio(host.callbacks, host.record, log);
    VideoServer video(host.callbacks, host.record, log);
    RequestServers servers{host.record, status, audio, video};
    SharedBlock& block = *channel.view;
    auto video0 = [&](int32_t frameNumber, int32_t firstFrame) {
        block.requestType = requestVideoFrame;
        block.param1 = frameNumber;
        dispatchRequest(servers, channel, firstFrame, INT32_MAX, 0);
    };
    for (int32_t n = 0; n < 10; ++n) video0(n, INT32_MAX - 9);
    ASSERT_EQ(host.videoCalls.size(), 10u);
    EXPECT_EQ(host.videoCalls.back(), INT32_MAX);
    struct Row {
        int32_t frameNumber, firstFrame;
        const char* shown;
    } rows[] = {
        {10, INT32_MAX - 9, "2147483648"},         // the frame after the last
        {INT32_MAX, INT32_MAX - 9, "4294967285"},  // as far as a client can ask
        {INT32_MAX, INT32_MAX, "4294967294"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shown);
        std::memset(channel.payload(), 0, 64);
        video0(r.frameNumber, r.firstFrame);
        EXPECT_EQ(host.videoCalls.size(), 10u) << "the host is not asked";
        EXPECT_EQ(video.lastFrameRead(), INT32_MAX);
        EXPECT_EQ(block.param3, 64);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(channel.payload()[i], 0xFF) << i;
        status.refresh();
        EXPECT_EQ(statusdouble::shown(IDC_STATUS_VIDEO), r.shown);
    }
    // With random access the same, and below the bottom of the numbers too.
    compileSettings().randomAccess = 1;
    for (int32_t firstFrame : {INT32_MAX - 9, INT32_MIN}) {
        video0(firstFrame == INT32_MIN ? -1 : 10, firstFrame);
        EXPECT_EQ(host.videoCalls.size(), 10u);
        EXPECT_EQ(channel.payload()[0], 0xFF);
    }
}

TEST_F(ServeLoop, IllegalRequestReplyIsFlagAndText) {
    HostDouble host(16, 16, 0, 9);
    IpcChannel channel;
    ASSERT_EQ(channel.open("illegal0", host.record, host.callbacks), 0);
    writeIllegalReply(channel);
    EXPECT_EQ(channel.view->errorFlag, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(channel.payload()), "Illegal request\n");
    EXPECT_EQ(channel.payload()[17], 0);
}

TEST_F(ServeLoop, ServesTwoSegmentsOneAfterTheOtherUntilStopped) {
    HostDouble host(2, 2, 0, 499);
    SegmentPlan plan;
    openPlan(host, plan, "loop", 2, 250);
    std::thread client([&] {
        Client first("loop0");
        Client second("loop1");
        EXPECT_TRUE(first.request(requestStreamInfo));
        EXPECT_EQ(first.block().frameCount, 250);
        EXPECT_TRUE(first.request(requestVideoFrame, 0));
        for (int32_t type : {3, -1}) {
            EXPECT_TRUE(first.request(type));
            EXPECT_EQ(first.block().errorFlag, 1);
            EXPECT_STREQ(reinterpret_cast<const char*>(first.block().payload()), "Illegal request\n");
        }
        // A request already pending on the second channel is answered as
        // soon as its segment starts.
        second.block().requestType = requestStreamInfo;
        platform::signalEvent(platform::test::findEvent("Tarnello__request__loop1"));
        pressStop();
        EXPECT_TRUE(first.waitGone());
        EXPECT_TRUE(platform::test::waitEvent("Tarnello__reply__loop1", 10000));
        EXPECT_EQ(second.block().frameCount, 250);
        EXPECT_TRUE(second.request(requestVideoFrame, 0));
        int32_t pixel;
        std::memcpy(&pixel, second.block().payload(), 4);
        EXPECT_EQ(pixel, 250);
        pressStop();
        EXPECT_TRUE(second.waitGone());
    });
    EXPECT_EQ(serveSegments(host.callbacks, host.record, plan), 3);
    client.join();
    // The server's last frame carries over: the second segment's first
    // request is a forward jump from frame 0.
    ASSERT_EQ(host.videoCalls.size(), 251u);
    EXPECT_EQ(host.videoCalls.back(), 250);
    EXPECT_EQ(plan.channel[0].isOpen, 0);
    EXPECT_EQ(plan.channel[1].isOpen, 0);
    EXPECT_EQ(statusdouble::shows(), 1);
}

TEST_F(ServeLoop, IdleSegmentEndsAfterLimitPlusOneTimeOuts) {
    compileSettings().timeoutEnabled = 1;
    compileSettings().timeoutSeconds = 5;
    HostDouble host(2, 2, 0, 99);
    SegmentPlan plan;
    openPlan(host, plan, "idle", 1, 0);
    std::atomic<bool> served{false};
    std::thread client([&] {
        Client only("idle0");
        // However long the client takes to connect, nothing is counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(only.request(requestStreamInfo));
        served = true;
        EXPECT_TRUE(only.waitGone());
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(serveSegments(host.callbacks, host.record, plan), 3);
    auto took = std::chrono::steady_clock::now() - start;
    client.join();
    EXPECT_TRUE(served);
    EXPECT_GE(took, std::chrono::milliseconds(200 + 6 * 20));
    // Time-outs up to the limit go straight back to waiting; only the one
    // that ends the segment is handled.
    EXPECT_EQ(statusdouble::pumps(), 1);
}

TEST_F(ServeLoop, WithTheTimeOutOffAnIdleSegmentStaysServed) {
    compileSettings().timeoutSeconds = 5;
    HostDouble host(2, 2, 0, 99);
    SegmentPlan plan;
    openPlan(host, plan, "quiet", 1, 0);
    std::thread client([&] {
        Client only("quiet0");
        EXPECT_TRUE(only.request(requestStreamInfo));
        // Twenty-five quiet waits of 20 ms, five times the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(only.block().magic, sharedMagicOpen);
        EXPECT_TRUE(only.request(requestStreamInfo));
        pressStop();
        EXPECT_TRUE(only.waitGone());
    });
    EXPECT_EQ(serveSegments(host.callbacks, host.record, plan), 3);
    client.join();
    EXPECT_EQ(statusdouble::shown(1011), "");  // the template's text stays
}

// The watchdog lives for the whole call: the second segment starts with the
// count the first one ended at and ends at its own first time-out.
TEST_F(ServeLoop, IdleCountCarriesOverIntoTheNextSegment) {
    compileSettings().timeoutEnabled = 1;
    compileSettings().timeoutSeconds = 5;
    HostDouble host(2, 2, 0, 99);
    SegmentPlan plan;
    openPlan(host, plan, "carry", 2, 50);
    std::thread client([&] {
        Client first("carry0");
        Client second("carry1");
        EXPECT_TRUE(first.request(requestStreamInfo));
        EXPECT_TRUE(first.waitGone());
        EXPECT_TRUE(second.waitGone());
    });
    EXPECT_EQ(serveSegments(host.callbacks, host.record, plan), 3);
    client.join();
    std::vector<std::string> counts;
    for (const auto& write : statusdouble::writes()) {
        if (write.first == 1011 && write.second != "0") counts.push_back(write.second);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"  1", "  2", "  3", "  4", "  5", "  6", "  7"}));
    // One handled wake-up ends each segment: the sixth time-out the first,
    // the seventh the second.
    EXPECT_EQ(statusdouble::pumps(), 2);
}

TEST_F(ServeLoop, SegmentWhoseChannelHasNoViewIsSkipped) {
    HostDouble host(16, 16, 0, 99);
    // A smaller section of the first channel's name is still held elsewhere.
    platform::Handle stale = platform::createSection("Tarnello__data__stale0", 64);
    SegmentPlan plan;
    plan.segmentCount = 2;
    EXPECT_EQ(plan.channel[0].open("stale0", host.record, host.callbacks), -1);
    ASSERT_EQ(plan.channel[1].open("stale1", host.record, host.callbacks), 0);
    plan.firstFrame[1] = 50;
    plan.lastFrame[0] = 49;
    plan.lastFrame[1] = 99;
    std::thread client([&] {
        Client second("stale1");
        EXPECT_TRUE(second.request(requestStreamInfo));
        EXPECT_EQ(second.block().frameCount, 50);
        pressStop();
        EXPECT_TRUE(second.waitGone());
    });
    EXPECT_EQ(serveSegments(host.callbacks, host.record, plan), 3);
    client.join();
    EXPECT_EQ(plan.channel[0].isOpen, 0);
    platform::closeHandle(stale);
}

}  // namespace
