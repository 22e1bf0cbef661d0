// Audio end to end under Wine: the stand-in host serves the real plug-in,
// the reference client fetches audio ranges in a process of its own and
// checks them against the synthetic audio, and the WAV file that the
// plug-in saves while video is served is read by ffprobe after the user's
// "Stop serving", after the idle time-out and after a split export.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_wav_probe.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"

namespace {

// What the client printed, one line a reply.
std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        size_t end = at > from && text[at - 1] == '\r' ? at - 1 : at;
        lines.push_back(text.substr(from, end - from));
        from = at + 1;
    }
    return lines;
}

size_t countOf(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

class AudioServing : public testing::Test {
protected:
    void SetUp() override {
        name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The host's scratch directory (made when it starts) holds the file.
        wavPath = wintest::scratchRoot() + "\\audio_" + name + "\\saved.wav";
        // The channel is named after the output file, lowered, and the segment.
        channel = lowered(name) + ".avi";
    }
    static std::string lowered(std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        }
        return text;
    }
    // Starts serving with the settings (make-block pairs) and host options.
    void serve(const std::string& settings, const std::string& options) {
        host = std::make_unique<wintest::ServingHost>(
            "audio_" + name, settings, "--output " + wintest::quote("C:\\Exports\\" + name + ".avi") + " " + options);
        ASSERT_TRUE(host->process().started());
    }
    // One client command; returns its output and checks its exit code.
    std::string client(const std::string& arguments, int expectedCode = 0) {
        int code = -1;
        std::string output = wintest::run(wintest::quote(wintest::clientPath()) + " " + arguments, &code, 300000);
        EXPECT_EQ(code, expectedCode) << arguments << "\n" << output;
        return output;
    }
    // The user's "Stop serving" on the host's status window. The segment
    // it stops is the one the client was last answered on: a segment's
    // channel is answered only while the segment is served.
    void stopServing() { ASSERT_TRUE(host->clickStop()) << "no status window"; }
    // The compile returns 3 to the host; no message box came up unless the
    // test expects them.
    std::string expectCompileEnds(int timeoutMs = 30000, bool messages = false) {
        wintest::ChildProcess& process = host->process();
        EXPECT_TRUE(process.wait(timeoutMs)) << process.output();
        std::string output = process.output();
        EXPECT_NE(output.find("compile result 3 "), std::string::npos) << output;
        if (!messages) {
            EXPECT_EQ(output.find("MESSAGE"), std::string::npos) << output;
        }
        return output;
    }
    // The saved file holds the synthetic audio of blocks first..last, as
    // ffprobe and the bytes themselves tell.
    void expectWav(int32_t rate, int32_t scale, int32_t audioRate, int32_t bits, int32_t channels, int32_t exportFirst,
                   int32_t first, int32_t last) {
        int64_t from = synthetic::blockStartSample(first, exportFirst, audioRate, rate, scale);
        int64_t to = synthetic::blockStartSample(last + 1, exportFirst, audioRate, rate, scale);
        wavprobe::Probe probe = wavprobe::probe(wavPath);
        EXPECT_EQ(probe.number("sample_rate"), audioRate) << probe.output;
        EXPECT_EQ(probe.number("channels"), channels) << probe.output;
        EXPECT_EQ(probe.number("bits_per_sample"), bits) << probe.output;
        EXPECT_EQ(probe.number("duration_ts"), to - from) << probe.output;
        std::vector<unsigned char> bytes = wintest::readBytes(wavPath);
        int32_t align = channels * (bits / 8);
        ASSERT_EQ(bytes.size(), 44 + static_cast<size_t>((to - from) * align));
        size_t wrong = 0;
        for (int64_t s = from; s < to; ++s) {
            for (int32_t b = 0; b < align; ++b) {
                wrong += bytes[44 + static_cast<size_t>((s - from) * align + b)] !=
                         synthetic::sampleByte(static_cast<int32_t>(s), bits, channels, b);
            }
        }
        EXPECT_EQ(wrong, 0u) << "bytes that are not the host's audio";
    }

    std::string name, wavPath, channel;
    std::unique_ptr<wintest::ServingHost> host;
};

TEST_F(AudioServing, RangesAreTheSyntheticAudio) {
    serve("timeouton=0", "--first 100 --last 349");
    std::string c = channel + "0";
    // Every frame and all 480000 samples, then steps through the window.
    c += " --first-frame 100";
    client("verify " + c);
    std::vector<std::string> lines =
        outputLines(client("audio " + c + " --first 470000 --count 1920 --step 1920 --times 8 --verify"));
    EXPECT_EQ(countOf(lines, "payload OK"), 8u);
    lines = outputLines(client("audio " + c + " --first 478000 --count 100 --verify"));
    EXPECT_EQ(countOf(lines, "payload OK"), 1u) << "inside the window";
    // Past the end: silence, still OK by the timeline.
    lines = outputLines(client("audio " + c + " --first 479000 --count 4000 --verify"));
    EXPECT_EQ(countOf(lines, "payload OK"), 1u);
    // The window has moved past the start: without random access the
    // start is answered with silence, which the check calls a mismatch.
    lines = outputLines(client("audio " + c + " --first 0 --count 1920 --verify", 1));
    EXPECT_EQ(countOf(lines, "payload MISMATCH"), 1u);
    stopServing();
    expectCompileEnds();
}

TEST_F(AudioServing, RandomAccessReadsBack) {
    serve("timeouton=0 random=1", "--first 0 --last 199 --audio-rate 44100");
    std::string c = channel + "0";
    client("audio " + c + " --first 300000 --count 5000 --verify");
    std::vector<std::string> lines =
        outputLines(client("audio " + c + " --first 0 --count 1764 --step 1764 --times 30 --verify"));
    EXPECT_EQ(countOf(lines, "payload OK"), 30u);
    stopServing();
    expectCompileEnds();
}

TEST_F(AudioServing, MonoEightBitAtNtscRate) {
    serve("timeouton=0", "--first 0 --last 149 --rate 30000 --scale 1001 --audio-rate 22050 --bits 8 --channels 1");
    client("verify " + channel + "0");
    stopServing();
    expectCompileEnds();
}

// Blocks 1000 bytes longer than the host's announced largest one (plus the
// 512 spare) are cut to the buffer with the warning box; serving goes on.
TEST_F(AudioServing, OversizedHostBlocksBringTheWarningAndServingGoesOn) {
    serve("timeouton=0", "--first 0 --last 49 --max-audio-block 7680 --audio-extra 1000");
    std::string c = channel + "0";
    std::vector<std::string> lines = outputLines(client("audio " + c + " --first 0 --count 1920 --verify"));
    EXPECT_EQ(countOf(lines, "payload OK"), 1u);
    client("info " + c);
    stopServing();
    std::string output = expectCompileEnds(30000, true);
    EXPECT_EQ(countOf(outputLines(output), "MESSAGE [BUGS !!!!!!!!!!] Fucking Premiere it is full of bugs"), 1u)
        << output;
}

// A host that reports 0 bytes for every block: each block is asked for
// once, the client gets silence, and the channel still answers.
TEST_F(AudioServing, AHostThatDeliversNoAudioGivesSilence) {
    serve("timeouton=0", "--first 0 --last 49 --audio-zero");
    std::string c = channel + "0";
    std::vector<std::string> lines = outputLines(client("audio " + c + " --first 0 --count 1920 --verify", 1));
    EXPECT_EQ(countOf(lines, "payload MISMATCH"), 1u);
    client("audio " + c + " --first 97000 --count 1920 --verify");  // past the end: silence is right
    client("info " + c);
    stopServing();
    expectCompileEnds();
    EXPECT_EQ(host->calls("audio"), wintest::frameRange(0, 49));
}

TEST_F(AudioServing, WavAfterStopServing) {
    serve("timeouton=0 wav=1 wavpath=" + wintest::quote(wavPath), "--first 0 --last 99");
    std::string c = channel + "0";
    std::string info = client("info " + c);
    EXPECT_NE(info.find("audioRate 0"), std::string::npos) << "saving the audio, the stream has none\n" << info;
    client("frames " + c + " --all --verify");
    stopServing();
    expectCompileEnds();
    EXPECT_EQ(host->calls("audio"), wintest::frameRange(0, 99));
    expectWav(25, 1, 48000, 16, 2, 0, 0, 99);
}

TEST_F(AudioServing, WavAfterTheIdleTimeOut) {
    serve("timeouton=1 timeout=5 wav=1 wavpath=" + wintest::quote(wavPath),
          "--first 10 --last 109 --rate 30000 --scale 1001");
    client("frames " + channel + "0 --list 0,1,2,10,5 --first-frame 10 --allow-filler");
    expectCompileEnds(60000);
    EXPECT_EQ(host->calls("audio"), wintest::frameRange(10, 20)) << "each block once, nothing for frame 5";
    expectWav(30000, 1001, 48000, 16, 2, 10, 10, 20);
}

TEST_F(AudioServing, WavAfterASplitExport) {
    serve("timeouton=0 splitsource=1 split=2 wav=1 wavpath=" + wintest::quote(wavPath),
          "--first 0 --last 99 --audio-rate 44100 --bits 16 --channels 1");
    client("frames " + channel + "0 --all --verify");
    stopServing();
    client("frames " + channel + "1 --all --verify --first-frame 50 --export-first 0");
    stopServing();
    expectCompileEnds();
    EXPECT_EQ(host->calls("audio"), wintest::frameRange(0, 99));
    expectWav(25, 1, 44100, 16, 1, 0, 0, 99);
}

// The settings block holds 99 characters of WAV path: a path that fills
// the field exactly is saved to, whatever folder it lies in.
TEST_F(AudioServing, WavPathThatFillsItsFieldExactly) {
    const std::string folder = wintest::scratchRoot() + "\\audio_" + name + "\\";
    ASSERT_LT(folder.size() + 4, 99u);
    wavPath = folder + std::string(99 - folder.size() - 4, 'w') + ".wav";
    ASSERT_EQ(wavPath.size(), 99u);
    serve("timeouton=0 wav=1 wavpath=" + wintest::quote(wavPath), "--first 0 --last 9");
    client("frames " + channel + "0 --all --verify");
    stopServing();
    expectCompileEnds();
    expectWav(25, 1, 48000, 16, 2, 0, 0, 9);
}

TEST_F(AudioServing, WavErrorsAreShownAndServingGoesOn) {
    serve("timeouton=0 wav=1 wavpath=" + wintest::quote("c:\\no such folder\\saved.wav"), "--first 0 --last 49");
    client("frames " + channel + "0 --list 0,1,2 --verify");
    stopServing();
    std::string output = expectCompileEnds(30000, true);
    std::vector<std::string> lines = outputLines(output);
    EXPECT_EQ(countOf(lines, "MESSAGE [Tarnello Premiere plugin] Error creating wavfile"), 1u) << output;
    EXPECT_EQ(countOf(lines, "MESSAGE [Tarnello Premiere plugin] Error writing wavfile"), 3u) << output;
    EXPECT_EQ(countOf(lines, "Error closing wavfile"), 0u);
}

// "Audio frame" shows the audio server's last block read: after every
// audio request, and after every video request only while the audio is
// saved to the WAV file.
TEST_F(AudioServing, AudioFrameShowsTheLastBlockRead) {
    serve("timeouton=0", "--first 100 --last 349");
    wintest::ChannelClient client;
    ASSERT_TRUE(client.connect(channel + "0")) << host->process().output();
    HWND status = wintest::findStatusWindow(host->process());
    ASSERT_NE(status, nullptr);
    for (int32_t n = 0; n <= 2; ++n) ASSERT_TRUE(client.request(0, n));
    EXPECT_TRUE(wintest::waitControlText(status, 1010, "   102", 30000)) << wintest::controlText(status, 1010);
    EXPECT_EQ(wintest::controlText(status, 1008), "0") << "no WAV: video leaves the audio counter";
    ASSERT_TRUE(client.request(1, 0, 1920));
    EXPECT_TRUE(wintest::waitControlText(status, 1008, "   100", 30000)) << wintest::controlText(status, 1008);
    ASSERT_TRUE(client.request(1, 5 * 1920 + 10, 100));
    EXPECT_TRUE(wintest::waitControlText(status, 1008, "   105", 30000)) << wintest::controlText(status, 1008);
    stopServing();
    expectCompileEnds();
}

TEST_F(AudioServing, WavSavingHidesTheAudioAndAudioFrameFollowsTheCatchUp) {
    serve("timeouton=0 wav=1 wavpath=" + wintest::quote(wavPath), "--first 100 --last 349");
    wintest::ChannelClient client;
    ASSERT_TRUE(client.connect(channel + "0")) << host->process().output();
    HWND status = wintest::findStatusWindow(host->process());
    ASSERT_NE(status, nullptr);
    // While the audio goes to the WAV file the stream has no audio: the four
    // audio fields are cleared, whatever they held.
    SharedBlock& b = client.block();
    b.audioRate = 44100;
    b.audioSampleCount = 12345;
    b.stereo = 1;
    b.sixteenBit = 1;
    ASSERT_TRUE(client.request(2));
    EXPECT_EQ(b.frameCount, 250);
    EXPECT_EQ(b.audioRate, 0);
    EXPECT_EQ(b.audioSampleCount, 0);
    EXPECT_EQ(b.stereo, 0);
    EXPECT_EQ(b.sixteenBit, 0);
    ASSERT_TRUE(client.request(0, 7));
    EXPECT_TRUE(wintest::waitControlText(status, 1008, "   107", 30000)) << wintest::controlText(status, 1008);
    ASSERT_TRUE(client.request(0, 3));
    EXPECT_TRUE(wintest::waitControlText(status, 1010, "   103", 30000)) << wintest::controlText(status, 1010);
    EXPECT_EQ(wintest::controlText(status, 1008), "   107") << "a backward jump reads nothing";
    // Audio asked for all the same: the window's read is the last block read.
    ASSERT_TRUE(client.request(1, 0, 1920));
    EXPECT_TRUE(wintest::waitControlText(status, 1008, "   100", 30000)) << wintest::controlText(status, 1008);
    ASSERT_TRUE(client.request(0, 8));
    EXPECT_TRUE(wintest::waitControlText(status, 1008, "   108", 30000)) << wintest::controlText(status, 1008);
    stopServing();
    expectCompileEnds();
    // The window's read of block 100 is for the client only: the file
    // already holds blocks 100 to 107 and takes 108 next, each block once.
    std::vector<int32_t> expected = wintest::frameRange(100, 107);
    expected.push_back(100);
    expected.push_back(108);
    EXPECT_EQ(host->calls("audio"), expected);
    expectWav(25, 1, 48000, 16, 2, 100, 100, 108);
}

}  // namespace
