// Several clients of one export at once: each exchange owns the channel
// until its reply is read, so that no client reads another's reply. Real
// client processes beside each other (and a polite client of this process
// asking as fast as it can) against the stand-in host serving the real
// plug-in; every output is checked frame by frame and sample by sample
// against the synthetic timeline.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/piped_pull.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"

namespace {

const char settings[] = "timeouton=1 timeout=600";
const int32_t width = 320, height = 240;

std::string channelOf(const std::string& name) {
    std::string lowered = name;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return lowered + ".avi0";
}

std::string hostOptions(const std::string& name, int32_t frames) {
    return "--width " + std::to_string(width) + " --height " + std::to_string(height) + " --first 0 --last " +
           std::to_string(frames - 1) + " --output " + wintest::quote("C:\\Exports\\" + name + ".avi");
}

// The frames of a raw video file that are not the synthetic frame of their
// place, and whether the file holds exactly `frames` frames.
struct VideoCheck {
    size_t frames = 0;
    std::vector<int32_t> wrong;
    bool complete = false;
};

VideoCheck checkVideo(const std::string& path, int32_t frames) {
    const std::vector<unsigned char> bytes = wintest::readBytes(path);
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    VideoCheck check;
    check.frames = bytes.size() / frameBytes;
    check.complete = bytes.size() == frameBytes * static_cast<size_t>(frames);
    for (size_t f = 0; f < check.frames; ++f) {
        if (!wintest::isSyntheticFrame(bytes.data() + f * frameBytes, static_cast<int32_t>(f), width, height,
                                       width * 4)) {
            check.wrong.push_back(static_cast<int32_t>(f));
        }
    }
    return check;
}

// Samples of a 16-bit stereo WAV file (44-byte header) that are not the
// synthetic timeline's, or -1 when it does not hold `samples` samples.
int64_t wrongSamples(const std::string& path, int64_t samples) {
    const std::vector<unsigned char> wav = wintest::readBytes(path);
    if (wav.size() != 44u + static_cast<size_t>(samples) * 4) return -1;
    int64_t wrong = 0;
    for (int64_t s = 0; s < samples; ++s) {
        bool same = true;
        for (int32_t b = 0; b < 4; ++b) same = same && wav[44 + s * 4 + b] == synthetic::sampleByte(s, 16, 2, b);
        wrong += same ? 0 : 1;
    }
    return wrong;
}

// Runs the client with these arguments again and again until stopped,
// counting the runs and the ones that did not exit with 0.
class ClientLoop {
public:
    explicit ClientLoop(std::string arguments) : arguments_(std::move(arguments)), thread_([this] { run(); }) {}
    ~ClientLoop() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int runs() const { return runs_; }
    int failures() const { return failures_; }
    const std::string& firstFailure() const { return firstFailure_; }

private:
    void run() {
        while (!stop_) {
            int code = -1;
            std::string out = wintest::run(wintest::quote(wintest::clientPath()) + " " + arguments_, &code);
            ++runs_;
            if (code != 0 && !stop_) {
                if (failures_++ == 0) firstFailure_ = "exit " + std::to_string(code) + ": " + out;
            }
        }
    }

    const std::string arguments_;
    std::atomic<bool> stop_{false};
    std::atomic<int> runs_{0};
    std::atomic<int> failures_{0};
    std::string firstFailure_;
    std::thread thread_;
};

// A polite client in this process asking for the stream information as
// fast as it can: whenever the pull's reply is not yet read, this one is
// waiting for the channel.
class InfoHammer {
public:
    explicit InfoHammer(const std::string& channel) : thread_([this, channel] { run(channel); }) {}
    ~InfoHammer() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int answered() const { return answered_; }
    int wrong() const { return wrong_; }

private:
    void run(const std::string& channel) {
        wintest::ChannelClient client;
        if (!client.connect(channel)) return;
        while (!stop_ && client.block().magic == sharedMagicOpen) {
            if (!client.request(requestStreamInfo, 0, 0, 10000)) break;
            // An info reply of its own: the frame count, not a video reply's fields.
            if (client.block().frameCount > 0 && client.block().param3 == width && client.block().height == height) {
                ++answered_;
            } else {
                ++wrong_;
            }
            client.done();
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::atomic<int> wrong_{0};
    std::thread thread_;
};

// The common shape of a pull's output: every frame and sample right.
void expectPulled(const std::string& video, const std::string& wav, int32_t frames, const std::string& what) {
    const VideoCheck check = checkVideo(video, frames);
    EXPECT_TRUE(check.complete) << what << ": " << check.frames << " frames";
    EXPECT_TRUE(check.wrong.empty()) << what << ": " << check.wrong.size() << " wrong frames, the first "
                                     << (check.wrong.empty() ? -1 : check.wrong[0]);
    EXPECT_EQ(wrongSamples(wav, int64_t{frames} * 1920), 0) << what;
}

// With random access off a segment is read once; `info` beside the pull is
// always safe, however often it is asked.
TEST(ClientSharedChannel, APullBesideInfoInALoopGetsEveryFrameRight) {
    const int32_t frames = 240;
    for (int run = 0; run < 3; ++run) {
        const std::string name = "SharedInfo" + std::to_string(run);
        wintest::ServingHost served(name, settings, hostOptions(name, frames));
        const std::string channel = channelOf(name);
        wintest::ChannelClient ready;
        ASSERT_TRUE(ready.connect(channel)) << served.process().output();
        ready.disconnect();
        const std::string video = served.dir() + "\\video.bgra";
        const std::string wav = served.dir() + "\\audio.wav";
        ClientLoop infos("info " + channel);
        InfoHammer hammer(channel);
        int code = -1;
        const std::string out = wintest::run(wintest::quote(wintest::clientPath()) + " pull " + channel + " --video " +
                                                 wintest::quote(video) + " --wav " + wintest::quote(wav),
                                             &code, 300000);
        hammer.stop();
        infos.stop();
        EXPECT_EQ(code, 0) << name << "\n" << out;
        expectPulled(video, wav, frames, name);
        EXPECT_EQ(infos.failures(), 0) << infos.firstFailure();
        EXPECT_GT(infos.runs(), 0);
        EXPECT_EQ(hammer.wrong(), 0) << name;
        EXPECT_GT(hammer.answered(), 0) << name;
        EXPECT_NE(served.finish().find("compile result 3"), std::string::npos) << name;
    }
}

// With random access on, each client gets exactly its own frames: two pulls
// and a verify started together, and audio requests beside them.
TEST(ClientSharedChannel, TwoPullsAVerifyAndAudioRequestsAtOnceWithRandomAccess) {
    const int32_t frames = 150;
    const std::string name = "SharedRandom";
    wintest::ServingHost served(name, std::string(settings) + " random=1", hostOptions(name, frames));
    const std::string channel = channelOf(name);
    wintest::ChannelClient ready;
    ASSERT_TRUE(ready.connect(channel)) << served.process().output();
    ready.disconnect();
    const std::string client = wintest::quote(wintest::clientPath());
    std::vector<std::unique_ptr<wintest::ChildProcess>> pulls;
    for (int p = 0; p < 2; ++p) {
        const std::string base = served.dir() + "\\pull" + std::to_string(p);
        pulls.push_back(std::make_unique<wintest::ChildProcess>(client + " pull " + channel + " --video " +
                                                                wintest::quote(base + ".bgra") + " --wav " +
                                                                wintest::quote(base + ".wav")));
    }
    wintest::ChildProcess verify(client + " verify " + channel);
    // One frame's audio at a time, from the start, checked against the timeline.
    ClientLoop audio("audio " + channel + " --first 0 --count frame --times 40 --verify");
    InfoHammer hammer(channel);
    for (size_t p = 0; p < pulls.size(); ++p) {
        ASSERT_TRUE(pulls[p]->wait(300000)) << "pull " << p;
        EXPECT_EQ(pulls[p]->exitCode(), 0) << "pull " << p << "\n" << pulls[p]->output();
    }
    ASSERT_TRUE(verify.wait(300000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.output();
    EXPECT_NE(verify.output().find("verify frames ok 150 mismatched 0"), std::string::npos) << verify.output();
    EXPECT_NE(verify.output().find("verify samples ok 288000 mismatched 0"), std::string::npos) << verify.output();
    hammer.stop();
    audio.stop();
    EXPECT_EQ(audio.failures(), 0) << audio.firstFailure();
    EXPECT_GT(audio.runs(), 0);
    EXPECT_EQ(hammer.wrong(), 0);
    for (int p = 0; p < 2; ++p) {
        const std::string base = served.dir() + "\\pull" + std::to_string(p);
        expectPulled(base + ".bgra", base + ".wav", frames, "pull " + std::to_string(p));
    }
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

// A client that finds the channel held says so after a second, and goes on
// once it is free.
TEST(ClientSharedChannel, APullWaitingForAnotherClientSaysSo) {
    const std::string name = "SharedHeld";
    wintest::ServingHost served(name, std::string(settings) + " random=1", hostOptions(name, 10));
    const std::string channel = channelOf(name);
    wintest::ChannelClient holder;
    ASSERT_TRUE(holder.connect(channel)) << served.process().output();
    ASSERT_TRUE(holder.request(requestStreamInfo));  // held until done()
    wintest::ChildProcess pull(wintest::quote(wintest::clientPath()) + " pull " + channel + " --video " +
                               wintest::quote(served.dir() + "\\video.bgra"));
    bool said = false;
    for (int waited = 0; waited < 60000 && !said; waited += 50) {
        said = pull.output().find("waiting for another client of this channel") != std::string::npos;
        if (!said) Sleep(50);
    }
    EXPECT_TRUE(said) << pull.output();
    EXPECT_FALSE(pull.wait(0));
    holder.done();
    ASSERT_TRUE(pull.wait(60000));
    EXPECT_EQ(pull.exitCode(), 0) << pull.output();
    const VideoCheck check = checkVideo(served.dir() + "\\video.bgra", 10);
    EXPECT_TRUE(check.complete && check.wrong.empty()) << check.frames;
    holder.disconnect();
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

}  // namespace
