// A pull never hands an encoder the plug-in's silence for audio it has
// passed as the export's sound. With random access off the plug-in keeps the
// audio of the last 26 frames it read; a pull whose frame's audio lies
// behind that stops before the frame, with its outputs whole, and exit 7.
// The real client against the stand-in host serving the real plug-in;
// outputs read by ffprobe and checked sample by sample.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio_wav_probe.h"
#include "support/piped_pull.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"

namespace {

const char settings[] = "timeouton=1 timeout=600";
constexpr int32_t frames = 100;
constexpr int64_t samplesPerFrame = 1920;  // 48 kHz at 25 fps

using wintest::ClientRun;
using wintest::runClient;

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

// An export of 100 small frames with its sound, served once it is there.
struct Served {
    Served(const std::string& name, const std::string& more, const std::string& hostMore = "")
        : host(name, std::string(settings) + " " + more,
               "--width 32 --height 24 --first 0 --last 99 --output C:\\Exports\\" + name + ".avi " + hostMore),
          channel(lowered(name) + ".avi0") {
        wintest::ChannelClient ready;
        EXPECT_TRUE(ready.connect(channel)) << host.process().output();
    }
    std::string path(const std::string& file) const { return host.dir() + "\\" + file; }
    wintest::ServingHost host;
    std::string channel;
};

// Samples of a 16-bit stereo WAV file that differ from `expected` (the
// export's own: the synthetic timeline's, or silence), or -1 when it holds
// other than `samples` samples by ffprobe's count and by its size.
int64_t wrongSamples(const std::string& wav, int64_t samples, bool silent) {
    const wavprobe::Probe probe = wavprobe::probe(wav);
    if (probe.number("duration_ts") != samples) return -1;
    const std::vector<unsigned char> bytes = wintest::readBytes(wav);
    if (bytes.size() != 44 + static_cast<size_t>(samples) * 4) return -1;
    int64_t wrong = 0;
    for (int64_t s = 0; s < samples; ++s) {
        bool same = true;
        for (int32_t b = 0; b < 4; ++b) {
            const unsigned char want = silent ? 0 : synthetic::sampleByte(s, 16, 2, b);
            same = same && bytes[44 + s * 4 + b] == want;
        }
        wrong += same ? 0 : 1;
    }
    return wrong;
}

int64_t streamVideoFrames(const std::string& nut) {
    return wavprobe::probe(nut, "stream=nb_read_frames", "-count_frames -select_streams v").number("nb_read_frames");
}

const char stopText[] = "frame 0's audio came back as the silence the plug-in gives for audio it has passed";

TEST(ClientAudioWindow, ASecondWholePullStopsBeforeSilenceThatIsNotTheExports) {
    Served served("WindowSecond", "random=0");
    ClientRun first = runClient("pull " + served.channel + " --wav " + wintest::quote(served.path("first.wav")));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(wrongSamples(served.path("first.wav"), frames * samplesPerFrame, false), 0);

    // Right after the first: the status window may still show an older count.
    struct Case {
        const char* name;
        std::string outputs;
    };
    const Case cases[] = {
        {"wav", "--wav " + wintest::quote(served.path("second.wav"))},
        {"stream", "--stream " + wintest::quote(served.path("second.nut"))},
        {"raw", "--video " + wintest::quote(served.path("second.bgra")) + " --wav " +
                    wintest::quote(served.path("second raw.wav"))},
    };
    for (const Case& c : cases) {
        ClientRun second = runClient("pull " + served.channel + " " + c.outputs);
        EXPECT_EQ(second.exitCode, 7) << c.name << "\n" << second.output;
        EXPECT_NE(second.output.find(stopText), std::string::npos) << c.name << "\n" << second.output;
        EXPECT_NE(second.output.find("it has read up to frame 99"), std::string::npos) << second.output;
        EXPECT_NE(second.output.find("pull: stopped after 0 frames and 0 samples"), std::string::npos) << c.name << "\n"
                                                                                                       << second.output;
    }
    // Every output is whole and holds none of the silence.
    EXPECT_EQ(wrongSamples(served.path("second.wav"), 0, false), 0);
    EXPECT_EQ(wrongSamples(served.path("second raw.wav"), 0, false), 0);
    EXPECT_EQ(streamVideoFrames(served.path("second.nut")), 0);
    EXPECT_EQ(wintest::readBytes(served.path("second.bgra")).size(), 0u);

    // Passed on where asked, and counted: frames 0 to 73 lie behind a window
    // that holds 74 to 99.
    ClientRun allowed =
        runClient("pull " + served.channel + " --allow-filler --wav " + wintest::quote(served.path("allowed.wav")));
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_NE(allowed.output.find("(74 of them with the silence of audio the plug-in had passed)"), std::string::npos)
        << allowed.output;
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

// At the shortest idle time-out (5 s) the check of a silent reply waits for
// one redraw of the status window, well inside it: the segment stays served,
// the verdict is exit 7, and none of the silence it judged is written.
TEST(ClientAudioWindow, AtTheShortestIdleTimeOutTheCheckEndsInItsVerdictWithNothingWritten) {
    wintest::ServingHost host("WindowShortIdle", "timeouton=1 timeout=5 random=0",
                              "--width 32 --height 24 --first 0 --last 99 --output C:\\Exports\\WindowShortIdle.avi");
    const std::string channel = "windowshortidle.avi0";
    const std::string first = host.dir() + "\\first.wav";
    ClientRun whole = runClient("pull " + channel + " --wav " + wintest::quote(first));
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    for (const char* file : {"second.wav", "third.wav"}) {
        const std::string wav = host.dir() + "\\" + file;
        ClientRun again = runClient("pull " + channel + " --wav " + wintest::quote(wav));
        EXPECT_EQ(again.exitCode, 7) << file << "\n" << again.output;
        EXPECT_NE(again.output.find(stopText), std::string::npos) << file << "\n" << again.output;
        EXPECT_EQ(wrongSamples(wav, 0, false), 0) << file;
    }
    host.finish();
}

// A pull into a WAV file alone asks for no picture: the editor renders
// nothing for it, and the export's pictures are all there for a pull after it.
TEST(ClientAudioWindow, AnAudioOnlyPullAsksForNoPicture) {
    Served served("WindowAudioOnly", "random=0");
    ClientRun sound = runClient("pull " + served.channel + " --wav " + wintest::quote(served.path("sound.wav")));
    EXPECT_EQ(sound.exitCode, 0) << sound.output;
    EXPECT_EQ(wrongSamples(served.path("sound.wav"), frames * samplesPerFrame, false), 0);
    EXPECT_EQ(served.host.videoCalls().size(), 0u);
    ClientRun pictures =
        runClient("pull " + served.channel + " --video " + wintest::quote(served.path("pictures.bgra")));
    EXPECT_EQ(pictures.exitCode, 0) << pictures.output;
    EXPECT_TRUE(wintest::readBytes(served.path("pictures.bgra")) == wintest::expectedVideo(0, frames, 32, 24));
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

TEST(ClientAudioWindow, APullAfterAnotherClientReadToTheMiddleStops) {
    Served served("WindowMiddle", "random=0");
    ClientRun middle = runClient("audio " + served.channel + " --first " + std::to_string(60 * samplesPerFrame) +
                                 " --count frame --verify");
    ASSERT_EQ(middle.exitCode, 0) << middle.output;
    ClientRun pull = runClient("pull " + served.channel + " --wav " + wintest::quote(served.path("pull.wav")));
    EXPECT_EQ(pull.exitCode, 7) << pull.output;
    EXPECT_NE(pull.output.find(stopText), std::string::npos) << pull.output;
    EXPECT_NE(pull.output.find("it has read up to frame 60"), std::string::npos) << pull.output;
    EXPECT_EQ(wrongSamples(served.path("pull.wav"), 0, false), 0);
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

// Another client reads far ahead while a slow pull runs: the pull stops at
// the first frame whose audio the window has passed, its output whole.
TEST(ClientAudioWindow, AnotherClientReadingAheadDuringAPullStopsIt) {
    // An audio-only pull asks for no pictures: its audio blocks are the slow part.
    Served served("WindowAhead", "random=0", "--block-delay 100");
    wintest::ChildProcess pull(wintest::quote(wintest::clientPath()) + " pull " + served.channel + " --wav " +
                               wintest::quote(served.path("pull.wav")));
    HWND status = wintest::findStatusWindow(served.host.process());
    ASSERT_NE(status, nullptr);
    // Once the pull has read some frames, the other client asks for frame 90.
    for (int waited = 0; waited < 60000 && served.host.calls("audio").size() < 3; waited += 50) Sleep(50);
    wintest::ChannelClient ahead;
    ASSERT_TRUE(ahead.connect(served.channel));
    ASSERT_TRUE(ahead.request(requestAudioSamples, static_cast<int32_t>(90 * samplesPerFrame), 1920));
    ahead.disconnect();
    ASSERT_TRUE(pull.wait(120000)) << pull.output();
    EXPECT_EQ(pull.exitCode(), 7) << pull.output();
    EXPECT_NE(pull.output().find("audio came back as the silence the plug-in gives"), std::string::npos)
        << pull.output();
    EXPECT_NE(pull.output().find("it has read up to frame 90"), std::string::npos) << pull.output();
    // The frames before the stop, with their own sound and nothing else.
    const int64_t samples = wavprobe::probe(served.path("pull.wav")).number("duration_ts");
    EXPECT_GT(samples, 0);
    EXPECT_LT(samples, 65 * samplesPerFrame);
    EXPECT_EQ(samples % samplesPerFrame, 0);
    EXPECT_EQ(wrongSamples(served.path("pull.wav"), samples, false), 0);
    EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
}

TEST(ClientAudioWindow, RandomAccessAndAnExportsOwnSilencePullWithZero) {
    {
        Served served("WindowRandom", "random=1");
        for (const char* file : {"first.wav", "second.wav"}) {
            ClientRun r = runClient("pull " + served.channel + " --wav " + wintest::quote(served.path(file)));
            EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.output;
            EXPECT_EQ(wrongSamples(served.path(file), frames * samplesPerFrame, false), 0) << file;
        }
        EXPECT_TRUE(wintest::readBytes(served.path("first.wav")) == wintest::readBytes(served.path("second.wav")));
        EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
    }
    {
        Served served("WindowSilent", "random=0", "--silent-audio");
        ClientRun r = runClient("pull " + served.channel + " --stream " + wintest::quote(served.path("silent.nut")) +
                                " --wav " + wintest::quote(served.path("silent.wav")));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(wrongSamples(served.path("silent.wav"), frames * samplesPerFrame, true), 0);
        EXPECT_EQ(streamVideoFrames(served.path("silent.nut")), frames);
        EXPECT_NE(served.host.finish().find("compile result 3"), std::string::npos);
    }
}

}  // namespace
