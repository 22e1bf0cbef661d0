// locks: desktop
// Two clients on one channel of the real plug-in in the stand-in host: a
// hostile one (hostile-writer.exe) that writes random request fields into the
// block in a tight loop, and this test, a well-behaved client that reads the
// whole export. Between the verified requests the hostile writer runs while
// the test sends requests of every type, so that the plug-in serves them
// with the fields changing under it; then the test pauses it (forced by an
// event and its acknowledgement, not by timing) and checks the stream
// information, the frame and its audio. The plug-in survives, every reply
// taken while the writer is paused is right, and the compile returns 3.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fault_export.h"
#include "common/synthetic_timeline.h"

namespace {

constexpr int32_t width = 64, height = 48, frames = 100;
constexpr int32_t samplesPerFrame = 1920;  // 48000 Hz at 25 frames per second
constexpr int requestsWhileHostile = 50;   // per frame of the export

std::string hostileWriterPath() { return wintest::testProgramPath("hostile-writer"); }

// The hostile writer and the events that steer it.
class HostileWriter {
public:
    explicit HostileWriter(const std::string& channel)
        : base_("HostileWriter_" + std::to_string(GetCurrentProcessId()) + "_"),
          run_(CreateEventA(nullptr, TRUE, FALSE, (base_ + "run").c_str())),
          ack_(CreateEventA(nullptr, FALSE, FALSE, (base_ + "ack").c_str())),
          quit_(CreateEventA(nullptr, TRUE, FALSE, (base_ + "quit").c_str())),
          process_(wintest::quote(hostileWriterPath()) + " " + channel + " " + base_ + "run " + base_ + "ack " + base_ +
                   "quit") {}
    ~HostileWriter() {
        SetEvent(quit_);
        process_.wait(30000);
        for (HANDLE h : {run_, ack_, quit_}) CloseHandle(h);
    }
    // Each returns once the writer has acknowledged: writing, or no write in flight.
    bool waitPaused() { return WaitForSingleObject(ack_, 30000) == WAIT_OBJECT_0; }
    bool resume() {
        SetEvent(run_);
        return WaitForSingleObject(ack_, 30000) == WAIT_OBJECT_0;
    }
    bool pause() {
        ResetEvent(run_);
        return WaitForSingleObject(ack_, 30000) == WAIT_OBJECT_0;
    }
    // Ends the writer; what it printed.
    std::string quit(int* exitCode) {
        SetEvent(quit_);
        process_.wait(30000);
        *exitCode = process_.exitCode();
        return process_.output();
    }

private:
    std::string base_;
    HANDLE run_, ack_, quit_;
    wintest::ChildProcess process_;
};

// The checks of one frame with the writer paused; empty when all is right.
std::string verifyFrame(wintest::ChannelClient& client, int32_t frame, int32_t blockSize) {
    if (!client.request(2)) return "no info reply";
    const SharedBlock& b = client.block();
    if (b.param1 != blockSize || b.param2 != blockSize || b.param3 != width || b.height != height || b.rate != 25 ||
        b.scale != 1 || b.frameCount != frames || b.pixelType != 19 || b.audioRate != 48000 ||
        b.audioSampleCount != frames * samplesPerFrame || b.stereo != 1 || b.sixteenBit != 1) {
        return "info reply wrong";
    }
    if (!client.request(0, frame)) return "no video reply";
    const int32_t rowBytes = b.param2;
    if (rowBytes < width * 4 || b.param3 != rowBytes * height ||
        static_cast<size_t>(b.param3) + sharedHeaderBytes > client.viewBytes() ||
        !wintest::isSyntheticFrame(client.bytes() + sharedHeaderBytes, frame, width, height, rowBytes)) {
        return "frame " + std::to_string(frame) + " wrong";
    }
    if (!client.request(1, frame * samplesPerFrame, samplesPerFrame)) return "no audio reply";
    std::vector<unsigned char> samples = client.payload(samplesPerFrame * 4);
    for (int32_t i = 0; i < samplesPerFrame * 4; ++i) {
        if (samples[i] != synthetic::sampleByte(frame * samplesPerFrame + i / 4, 16, 2, i % 4)) {
            return "audio of frame " + std::to_string(frame) + " wrong at byte " + std::to_string(i);
        }
    }
    return "";
}

// Random access, so that a request the writer turned into a far jump does
// not move where the next frame in order is read from; no time-out, so the
// test's stop ends the export.
TEST(HostileClient, AWriterScribblingOnTheBlockLeavesTheWellBehavedClientsRepliesRight) {
    fault::Export served("Hostile", "script=0 timeouton=0 random=1",
                         "--width 64 --height 48 --first 0 --last " + std::to_string(frames - 1));
    wintest::ChannelClient client;
    ASSERT_TRUE(client.connect(served.channel(), 30000)) << served.output();
    HostileWriter writer(served.channel());
    ASSERT_TRUE(writer.waitPaused()) << "the writer did not start";
    const int32_t blockSize = width * height * 4 + sharedHeaderBytes;

    std::mt19937 random(3);
    const int32_t types[] = {0, 1, 2, 5};
    long long hostileRequests = 0;
    for (int32_t frame = 0; frame < frames; ++frame) {
        ASSERT_TRUE(writer.resume());
        for (int i = 0; i < requestsWhileHostile; ++i) {
            // Whatever the writer made of it, each request is answered.
            const int32_t p1 = static_cast<int32_t>(random() % (frames * samplesPerFrame));
            ASSERT_TRUE(client.request(types[i % 4], p1, static_cast<int32_t>(random() % 4000), 30000))
                << "no reply while the writer ran, at frame " << frame << "\n"
                << served.output();
            ++hostileRequests;
        }
        ASSERT_TRUE(writer.pause());
        const std::string wrong = verifyFrame(client, frame, blockSize);
        ASSERT_EQ(wrong, "") << "with the writer paused, at frame " << frame;
    }
    int exitCode = -1;
    std::string said = writer.quit(&exitCode);
    EXPECT_EQ(exitCode, 0) << said;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    std::printf("[ figures  ] %lld requests served while the writer ran (%s)\n", hostileRequests, said.c_str());

    ASSERT_TRUE(served.clickStop());
    EXPECT_TRUE(served.endsWithResult3(30000)) << served.output();
    EXPECT_FALSE(served.anyMessage()) << served.output();
}

}  // namespace
