// locks: desktop
// The saved WAV file after the ways of ending a session that the audio
// tests leave out: the status window's close box and the Enter key, and a
// client that jumps about (forward, back, past the end) before it. ffprobe
// reads the header; the bytes are the synthetic audio of every block up to
// the highest frame served, each once. And a client that asks for audio
// although the info reply announced none, between the frames of its video
// read: the file still holds every block once, in order. ("Stop serving",
// the idle time-out and a split export: audio_serving_test.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio_wav_probe.h"
#include "fault_export.h"
#include "support/serving_client.h"
#include "common/synthetic_timeline.h"

namespace {

// The synthetic audio of samples 0 .. samples - 1 the WAV file's data holds
// byte for byte: the count of wrong bytes.
size_t wrongSampleBytes(const std::vector<unsigned char>& bytes, int64_t samples) {
    size_t wrong = 0;
    for (int64_t s = 0; s < samples; ++s) {
        for (int32_t b = 0; b < 4; ++b) {
            wrong +=
                bytes[44 + static_cast<size_t>(s) * 4 + b] != synthetic::sampleByte(static_cast<int32_t>(s), 16, 2, b);
        }
    }
    return wrong;
}

TEST(FaultWav, CompleteAfterTheCloseBoxAndTheEnterKey) {
    struct Row {
        const char* name;
        std::function<void(HWND)> end;
    } rows[] = {{"close box", wintest::clickCloseBox}, {"enter", wintest::pressEnter}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string wavPath = wintest::scratchDir(std::string("fault_wav_") + r.name) + "\\saved.wav";
        fault::Export served("WavEnd", "script=0 timeouton=0 wav=1 wavpath=" + wintest::quote(wavPath),
                             "--width 32 --height 24 --first 0 --last 39");
        fault::ClientRun frames =
            fault::runClient("frames " + served.channel() + " --list 0,1,2,10,5,39,45 --allow-filler");
        EXPECT_EQ(frames.exitCode, 0) << frames.output;
        HWND status = served.statusWindow();
        ASSERT_NE(status, nullptr);
        r.end(status);
        EXPECT_TRUE(served.endsWithResult3(60000)) << served.output();
        EXPECT_FALSE(served.anyMessage()) << served.output();
        EXPECT_EQ(served.calls("audio"), wintest::frameRange(0, 39)) << "each block once";

        const int64_t samples = 40 * 1920;
        wavprobe::Probe probe = wavprobe::probe(wavPath);
        EXPECT_EQ(probe.number("sample_rate"), 48000) << probe.output;
        EXPECT_EQ(probe.number("channels"), 2) << probe.output;
        EXPECT_EQ(probe.number("duration_ts"), samples) << probe.output;
        std::vector<unsigned char> bytes = wintest::readBytes(wavPath);
        ASSERT_EQ(bytes.size(), 44 + static_cast<size_t>(samples) * 4);
        EXPECT_EQ(wrongSampleBytes(bytes, samples), 0u) << "no sample lost or doubled";
    }
}

TEST(FaultWav, AudioAskedForBetweenVideoFramesLeavesEveryBlockOnceInOrder) {
    struct Step {
        char kind;  // 'v': video frames from..to in order; 'a': the audio of block from
        int32_t from, to;
    };
    const std::vector<Step> steps = {
        {'v', 0, 99},    {'a', 52, 52},      // behind the video
        {'v', 100, 149}, {'a', 250, 250},    // ahead of it
        {'v', 150, 199}, {'a', 5000, 5000},  // far beyond the export's end
        {'v', 200, 299}, {'a', 10, 10},      // behind the window: silence, nothing read
    };
    const std::string wavPath = wintest::scratchDir("fault_wav_mixed") + "\\saved.wav";
    fault::Export served("WavMixed", "script=0 timeouton=0 wav=1 wavpath=" + wintest::quote(wavPath),
                         "--width 32 --height 24 --first 0 --last 299");
    wintest::ChannelClient client;
    ASSERT_TRUE(client.connect(served.channel(), 30000)) << served.output();
    ASSERT_TRUE(client.request(2));
    EXPECT_EQ(client.block().audioRate, 0) << "no audio announced while it is saved";
    for (const Step& step : steps) {
        for (int32_t frame = step.from; step.kind == 'v' && frame <= step.to; ++frame) {
            ASSERT_TRUE(client.request(0, frame)) << "frame " << frame;
        }
        if (step.kind == 'a') {
            ASSERT_TRUE(client.request(1, step.from * 1920, 1920)) << "audio of block " << step.from;
        }
    }
    ASSERT_TRUE(served.clickStop());
    EXPECT_TRUE(served.endsWithResult3(60000)) << served.output();
    EXPECT_FALSE(served.anyMessage()) << served.output();

    const int64_t samples = 300 * 1920;
    wavprobe::Probe probe = wavprobe::probe(wavPath);
    EXPECT_EQ(probe.number("duration_ts"), samples) << probe.output;
    std::vector<unsigned char> bytes = wintest::readBytes(wavPath);
    ASSERT_EQ(bytes.size(), 2304044u) << "44 + 300 blocks of 7680 bytes";
    EXPECT_EQ(wrongSampleBytes(bytes, samples), 0u) << "no block doubled, lost or out of order";
}

}  // namespace
