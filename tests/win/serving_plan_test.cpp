// Planning and the channel end to end: the stand-in host serves an export
// through the real plug-in, and this process connects as a client would.
// locks: drive_c
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ChannelClient;
using wintest::ServingHost;

// The scripts have fixed paths, so one left by an earlier test would pass for this test's own. The
// results are ignored because a missing file is the normal case.
void removeScripts() {
    DeleteFileA("c:\\part0.trn");
    DeleteFileA("c:\\part1.trn");
}

TEST(ServingPlan, BaseNameExampleNamesTheChannelWritesTheScriptAndLowersTheRecord) {
    // Must come before the host starts, since the plug-in writes the script while the host runs.
    removeScripts();
    ServingHost host("serving_plan_example", "script=1 timeouton=0",
                     "--output \"D:\\Exports\\My Clip.AVI\" --first 100 --last 349");
    ChannelClient client;
    // The channel name is the file name without its directory, in lower case, followed by the
    // segment number.
    ASSERT_TRUE(client.connect("my clip.avi0")) << host.process().output();

    // The fresh block: magic, version, and zeros up to its size.
    const int32_t size = 720 * 576 * 4 + 60;
    // 720 x 576 x 4 + 60 = 1658940 bytes. The view may be larger, because Windows maps whole
    // pages.
    ASSERT_GE(client.viewBytes(), static_cast<size_t>(size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.bytes()), 4), "TRNL");
    EXPECT_EQ(client.block().version, 2);
    size_t nonZero = 0;
    // Starts after the four bytes of magic and the four of version. The check has to precede the
    // first request, whose reply fills these fields.
    for (int32_t i = 8; i < size; ++i) nonZero += client.bytes()[i] != 0;
    EXPECT_EQ(nonZero, 0u);

    EXPECT_EQ(wintest::readText("c:\\part0.trn"), "IPCSource(\"my clip.avi0\")\r\n");
    // Without a split there is one segment and so one script.
    EXPECT_FALSE(wintest::fileExists("c:\\part1.trn"));

    // The info reply of a segment of frames 100 to 349, 720 x 576 at 25/1,
    // 48000 Hz stereo 16-bit.
    ASSERT_TRUE(client.request(2));
    const SharedBlock& b = client.block();
    EXPECT_EQ(b.param1, size);
    EXPECT_EQ(b.param2, size);
    // In an info reply this parameter carries the width.
    EXPECT_EQ(b.param3, 720);
    EXPECT_EQ(b.height, 576);
    EXPECT_EQ(b.rate, 25);
    EXPECT_EQ(b.scale, 1);
    // Both ends count: 349 - 100 + 1 = 250.
    EXPECT_EQ(b.frameCount, 250);
    EXPECT_EQ(b.pixelType, 19);
    EXPECT_EQ(b.audioRate, 48000);
    // 250 frames at 25 per second last 10 s, and 10 x 48000 = 480000. Stereo does not double the
    // count.
    EXPECT_EQ(b.audioSampleCount, 480000);
    EXPECT_EQ(b.stereo, 1);
    EXPECT_EQ(b.sixteenBit, 1);
    EXPECT_EQ(b.errorFlag, 0);

    std::string output = host.finish();
    EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
    // Only the file name is lowered; the directory keeps its capitals.
    EXPECT_NE(output.find("output \"D:\\Exports\\my clip.avi\""), std::string::npos) << output;
    EXPECT_TRUE(client.waitGone(1000));
}

// The split length is in seconds: 4 s at 25 frames per second ends the first segment after 100 of
// the 250 frames.
TEST(ServingPlan, SplitExportHasBothChannelsAndScriptsFromTheStart) {
    removeScripts();
    ServingHost host("serving_plan_split",
                     "script=1 wav=1 splitsource=1 split=4 timeouton=0 wavpath=" +
                         wintest::scratchDir("serving_plan_split_wav") + "\\served.wav",
                     "--output C:\\Out\\Split.AVI --audio-rate 44100");
    ChannelClient first, second;
    ASSERT_TRUE(first.connect("split.avi0")) << host.process().output();
    // Connecting before the first segment is stopped proves that the second channel does not wait
    // for its turn to be created.
    ASSERT_TRUE(second.connect("split.avi1")) << host.process().output();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.bytes()), 4), "TRNL");
    // The second line carries the export's own audio rate, here 44100.
    EXPECT_EQ(wintest::readText("c:\\part0.trn"), "IPCSource(\"split.avi0\")\r\nresampleaudio(44100)\r\n");
    EXPECT_EQ(wintest::readText("c:\\part1.trn"), "IPCSource(\"split.avi1\")\r\nresampleaudio(44100)\r\n");
    ASSERT_TRUE(first.request(2));
    EXPECT_EQ(first.block().frameCount, 100);  // frames 0 to 99 at 25/1
    EXPECT_EQ(first.block().audioRate, 0);     // audio goes to the WAV file
    EXPECT_EQ(first.block().audioSampleCount, 0);

    // The second segment is served only once the first has ended, so the request below has to wait
    // for this stop.
    ASSERT_TRUE(host.clickStop());
    EXPECT_TRUE(first.waitGone(10000));
    ASSERT_TRUE(second.request(2));
    EXPECT_EQ(second.block().frameCount, 150);  // frames 100 to 249
    host.finish();
}

TEST(ServingPlan, OutputNameWithoutDirectoryIsTheBaseName) {
    removeScripts();
    ServingHost host("serving_plan_bare", "script=0 timeouton=0", "--output BARE.Avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("bare.avi0")) << host.process().output();
    // Checked while the segment is being served; in the tests with script=1 the file is already
    // there at this point.
    EXPECT_FALSE(wintest::fileExists("c:\\part0.trn"));
    std::string output = host.finish();
    // With no directory to cut off, the whole name is lowered and nothing is put in front of it.
    EXPECT_NE(output.find("output \"bare.avi\""), std::string::npos) << output;
}

TEST(ServingPlan, InfoReplyWithoutVideoAndAudioLeavesTheirFieldsZero) {
    ServingHost host("serving_plan_streams", "timeouton=0", "--no-video --no-audio --output C:\\Out\\None.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("none.avi0")) << host.process().output();
    ASSERT_TRUE(client.request(2));
    const SharedBlock& b = client.block();
    EXPECT_EQ(b.param1, 720 * 576 * 4 + 60);  // the block is sized for frames all the same
    // The frame count and the rate come from the export's range and time base, so they are filled
    // even without a video stream.
    EXPECT_EQ(b.frameCount, 250);
    EXPECT_EQ(b.rate, 25);
    EXPECT_EQ(b.param3, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.pixelType, 0);
    EXPECT_EQ(b.audioRate, 0);
    EXPECT_EQ(b.audioSampleCount, 0);
    EXPECT_EQ(b.stereo, 0);
    EXPECT_EQ(b.sixteenBit, 0);
    host.finish();
}

TEST(ServingPlan, SmallerSectionOfTheSameNameIsRefusedAndNeverWritten) {
    // Someone still holds a section of this channel's name, smaller than
    // this export's 1658940-byte block.
    HANDLE stale =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, "Tarnello__data__stale.avi0");
    // The handle stays open during the whole run, which keeps the section alive. Windows gives
    // whoever creates a section of an existing name the existing one, at its old size of 8192
    // bytes.
    ASSERT_NE(stale, nullptr);
    auto* bytes = static_cast<unsigned char*>(MapViewOfFile(stale, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    // A non-zero pattern, so that clearing the block would be noticed as well as writing a header
    // into it.
    std::memset(bytes, 0x77, 8192);
    ServingHost host("serving_plan_stale", "timeouton=0", "--output C:\\Out\\Stale.avi");
    // The user is told; with nothing to serve the segment is skipped and the
    // compile returns at once.
    ASSERT_TRUE(host.process().wait(30000));
    std::string output = host.process().output();
    // Nobody connects in this test; the message in the host's output is the evidence that the
    // channel was refused.
    EXPECT_NE(output.find("MESSAGE [Tarnello Premiere plugin] Unable to create IPC objects.  Try using a "
                          "different file name."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
    // Read through this process's own view, so it has to come before the view is unmapped.
    EXPECT_TRUE(wintest::isFilled(bytes, 8192, 0x77));  // not even "GONE"
    UnmapViewOfFile(bytes);
    CloseHandle(stale);
}

// Scripts are switched on as well, to show that the benchmark setting takes precedence over them.
TEST(ServingPlan, BenchmarkSettingNeitherLowersNorScriptsNorOpensAChannel) {
    removeScripts();
    ServingHost bench("serving_plan_benchmark", "benchmark=1 script=1",
                      "--output C:\\Out\\Bench.AVI --no-video --no-audio");
    wintest::ChildProcess& host = bench.process();
    // Close the benchmark's dialog, if it shows one, until the call returns.
    bool ended = false;
    // At most 600 rounds of 100 ms, about a minute. A dialog that is slow to close may be sent
    // WM_CLOSE more than once.
    for (int waited = 0; waited < 60000 && !ended; waited += 100) {
        HWND dialog = wintest::findWindow("Premiere Benchmark plugin", 0, host.processId());
        if (dialog != nullptr) PostMessageA(dialog, WM_CLOSE, 0, 0);
        // Paces the loop and also notices the end of the host, so a run that shows no dialog
        // finishes just the same.
        ended = host.wait(100);
    }
    ASSERT_TRUE(ended);
    std::string output = host.output();
    EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
    // The capitals are kept, whereas a served export has its file name lowered in the record.
    EXPECT_NE(output.find("output \"C:\\Out\\Bench.AVI\""), std::string::npos) << output;
    EXPECT_FALSE(wintest::fileExists("c:\\part0.trn"));
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Tarnello__request__bench.avi0"), nullptr);
}

}  // namespace
