// Exports at the ends of the 32-bit ranges, end to end with the stand-in
// host: an export whose audio passes sample 2^31 - 1, and one whose frame
// numbers end at the top of the 32-bit range, read by a client through the
// real channel; the host's call log shows that no wrapped number reached it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "audio_wav_probe.h"
#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ChannelClient;
using wintest::ServingHost;

// Generous: the first audio request past 2^31 - 1 has the host deliver every
// block before it, two gigabytes of synthetic audio.
constexpr int longReplyMs = 600000;

// 12 h 30 min of 48 kHz mono 8-bit audio in frames of 25 s each (1200000
// samples per block), so that the audio passes sample 2^31 - 1 in 1790
// blocks: the plug-in counts samples alike whatever a frame lasts.
const std::string longExport =
    "--width 16 --height 16 --rate 1 --scale 25 --first 0 --last 1799 --audio-rate 48000 --bits 8 --channels 1";

TEST(LongExport, AudioPastTheLargestSampleNumber) {
    ServingHost host("serving_long_audio", "timeouton=0", longExport + " --output C:\\Exports\\LongAudio.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("longaudio.avi0")) << host.process().output();
    ASSERT_TRUE(client.request(2));
    const SharedBlock& info = client.block();
    EXPECT_EQ(info.frameCount, 1800);
    EXPECT_EQ(info.audioRate, 48000);
    EXPECT_EQ(info.stereo, 0);
    EXPECT_EQ(info.sixteenBit, 0);
    // 2160000000 samples: the field holds the largest it can, not a wrapped
    // negative count.
    EXPECT_EQ(info.audioSampleCount, INT32_MAX);

    // The samples on both sides of 2^31 - 1 are the export's own: sample s
    // of the synthetic timeline holds the low byte of s.
    const int32_t count = 2000;
    const int64_t first = int64_t{INT32_MAX} - 999;
    ASSERT_TRUE(client.request(1, static_cast<int32_t>(first), count, longReplyMs)) << host.process().output();
    std::vector<unsigned char> samples = client.payload(count);
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(samples[i], static_cast<unsigned char>(first + i)) << "sample " << first + i;
    }
    host.finish();
    std::vector<int32_t> audio = host.calls("audio");
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front(), 0);
    EXPECT_EQ(audio.back(), 1789);  // the block that holds sample 2^31 + 1000
    EXPECT_EQ(audio.size(), 1790u) << "each block once";
}

// A split 12 h 26 min into a 12 h 30 min export: the second segment starts
// at sample 2148000000, past 2^31 - 1, and its client reads its audio from
// its own sample 0 on.
TEST(LongExport, SecondSegmentStartingPastTheLargestSampleNumber) {
    ServingHost host("serving_long_split", "timeouton=0 splitsource=1 split=44750",
                     longExport + " --output C:\\Exports\\LongSplit.avi");
    {
        ChannelClient first;
        ASSERT_TRUE(first.connect("longsplit.avi0")) << host.process().output();
        ASSERT_TRUE(first.request(2));
        EXPECT_EQ(first.block().frameCount, 1790);
        EXPECT_EQ(first.block().audioSampleCount, INT32_MAX);  // 2148000000 samples
        ASSERT_TRUE(host.clickStop());
        ASSERT_TRUE(first.waitGone(30000));
    }
    ChannelClient second;
    ASSERT_TRUE(second.connect("longsplit.avi1")) << host.process().output();
    ASSERT_TRUE(second.request(2));
    EXPECT_EQ(second.block().frameCount, 10);
    EXPECT_EQ(second.block().audioSampleCount, 12000000);
    const int32_t count = 1000;
    ASSERT_TRUE(second.request(1, 0, count, longReplyMs)) << host.process().output();
    std::vector<unsigned char> samples = second.payload(count);
    const int64_t segmentStart = int64_t{1790} * 1200000;
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(samples[i], static_cast<unsigned char>(segmentStart + i)) << "segment sample " << i;
    }
    host.finish();
    EXPECT_EQ(host.calls("audio").back(), 1790);
}

// Frames 2147483000 to 2147483647, the top of the 32-bit range, with WAV
// saving on: every frame to the end is the host's, requests past the end
// (as far as a client can number them) get the 0xFF filler without a host
// call, "Video frame" shows the number asked for, and the WAV file holds
// the export's audio exactly.
TEST(LongExport, FrameNumbersAtTheTopOfTheRange) {
    const std::string dir = wintest::scratchDir("serving_long_top");
    const std::string wav = dir + "\\top.wav";
    DeleteFileA(wav.c_str());
    ServingHost host("serving_long_top", "timeouton=0 wav=1 wavpath=" + wintest::quote(wav),
                     "--width 16 --height 16 --first 2147483000 --last 2147483647 --output C:\\Exports\\Top.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("top.avi0")) << host.process().output();
    ASSERT_TRUE(client.request(2));
    EXPECT_EQ(client.block().frameCount, 648);
    EXPECT_EQ(client.block().audioRate, 0);  // the audio goes into the WAV file
    for (int32_t n : {0, 1, 647}) {
        ASSERT_TRUE(client.request(0, n));
        EXPECT_TRUE(wintest::isSyntheticFrame(client.payload(1024).data(), 2147483000 + n, 16, 16, 64)) << n;
    }
    for (int32_t n : {648, INT32_MAX}) {
        ASSERT_TRUE(client.request(0, n));
        EXPECT_EQ(client.block().param3, 1024);
        EXPECT_TRUE(wintest::isFilled(client.payload(1024).data(), 1024, 0xFF)) << n;
    }
    HWND status = wintest::findStatusWindow(host.process());
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(wintest::waitControlText(status, 1010, "4294966647", 30000)) << wintest::controlText(status, 1010);
    host.finish();

    std::vector<int32_t> video = host.videoCalls();
    ASSERT_EQ(video.size(), 648u);
    EXPECT_EQ(video.front(), 2147483000);
    EXPECT_EQ(video.back(), INT32_MAX);
    for (int32_t block : host.calls("audio")) EXPECT_GE(block, 2147483000) << "no wrapped block number";

    wavprobe::Probe probe = wavprobe::probe(wav);
    EXPECT_EQ(probe.number("duration_ts"), 648 * 1920) << probe.output;
    std::vector<unsigned char> bytes = wintest::readBytes(wav);
    ASSERT_EQ(bytes.size(), 44u + 648u * 1920u * 4u);
    // The last sample of the export: number 648 x 1920 - 1 in both halves.
    const uint32_t last = 648 * 1920 - 1;
    EXPECT_EQ(bytes[bytes.size() - 4], static_cast<unsigned char>(last));
    EXPECT_EQ(bytes[bytes.size() - 3], static_cast<unsigned char>(last >> 8));
    EXPECT_EQ(bytes[bytes.size() - 2], static_cast<unsigned char>(last >> 16));
}

}  // namespace
