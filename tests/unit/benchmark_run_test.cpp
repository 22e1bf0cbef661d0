// The benchmark runs against a recording host and dialog: the order of the
// requests, a pump after each, the texts over time, the stop button, the
// final wait, short and empty runs, and the report at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "benchmark/benchmark_report.h"
#include "benchmark/benchmark_run.h"
#include "benchmark_test_host.h"
#include "resources/resource_ids.h"

namespace fs = std::filesystem;

namespace {

// Status text set only after the report was saved; one test also uses it to tell that moment apart
// from the other status changes.
const char reportWritten[] = "Benchmark result written to disc. Please fill out the form.";

// Both ends are included: 0 to 249 gives 250 entries, and a from above to gives none. The strings
// match what the fake host records for a call.
std::vector<std::string> requests(const char* kind, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(std::string(kind) + " " + std::to_string(i));
    return out;
}

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each test gets its own drive, host and dialog. A press stays pending in the dialog until the
// next pump sets benchmarkStop, as a queued message would.
class BenchmarkRunTest : public testing::Test {
protected:
    void SetUp() override {
        // The test clock replaces real time and is moved by the host callbacks, so elapsed times
        // are exact: 250 * 40 ms of video and 250 * 8 ms of audio.
        platform::test::setClock(1000000, 400);
        // Lets the host note the dialog's pump count at each call; without it the count is
        // recorded as -1.
        host.dialog = &dialog;
        // The worked example: 250 frames of 40 ms; 250 blocks of 1764
        // stereo 16-bit samples (10000 ms at 44100 Hz) of 8 ms each.
        host.frameMs = 40;
        host.blockMs = 8;
        host.blockBytes = 1764 * 4;
        host.largestBlock = 1764 * 4;
    }
    void TearDown() override {
        // Clock and stop flag are global, so they are put back for the tests that follow.
        platform::test::useRealClock();
        benchmarkStop = 0;
    }
    bool reportHas(const std::string& line) const { return drive.reportBytes().find(line) != std::string::npos; }

    ScratchDriveC drive{"run"};
    FakeBenchmarkHost host;
    RecordingDialog dialog;
};

TEST_F(BenchmarkRunTest, VideoThenAudioThenReportThenExit) {
    EXPECT_EQ(runBenchmarkIn(dialog, host.callbacks(), host.record), 3);

    // getMaxAudioBlockSize once for the format, once for the audio run.
    EXPECT_EQ(host.calls, join({{"maxaudio"}, requests("video", 0, 249), {"maxaudio"}, requests("audio", 0, 249)}));
    EXPECT_TRUE(dialog.shown);
    EXPECT_EQ(dialog.textsOf(benchmarkButton), (std::vector<std::string>{"Stop Video", "Exit", "Stop Audio", "Exit"}));
    EXPECT_EQ(dialog.textsOf(IDC_BENCH_STATUS),
              (std::vector<std::string>{"Benchmarking video", "Video benchmark done", "Benchmarking audio",
                                        "Audio benchmark done", reportWritten}));
    EXPECT_EQ(dialog.text[IDC_BENCH_CREDIT], "v0.28 beta 37  by the Tarnello frameserver project");
    EXPECT_EQ(dialog.text[IDC_BENCH_FIRST], "0");
    EXPECT_EQ(dialog.text[IDC_BENCH_LAST], "249");
    EXPECT_EQ(dialog.text[IDC_BENCH_VIDEO], "25,0");
    EXPECT_EQ(dialog.text[IDC_BENCH_AUDIO], "5,0");
    // The credit comes before the first request; each result after its run.
    EXPECT_EQ(dialog.history.front().first, IDC_BENCH_CREDIT);

    EXPECT_TRUE(reportHas("Video processing speed :  25.0 fps\r\n"));
    EXPECT_TRUE(reportHas("Pixels per second      : 10368 Kpixels\r\n"));
    EXPECT_TRUE(reportHas("Audio processing speed :   5.0 x realtime\r\n"));
    EXPECT_TRUE(reportHas("Samples per second     :   221 Ksamples\r\n"));
    EXPECT_TRUE(reportHas("NrFrames: 250\r\n"));
    // The final wait slept until the user's press of "Exit".
    EXPECT_EQ(dialog.waits, 1);
    EXPECT_EQ(benchmarkStop, 1);
}

TEST_F(BenchmarkRunTest, OnePumpAfterEveryRequest) {
    runBenchmarkIn(dialog, host.callbacks(), host.record);
    // One pump when the dialog is shown, then one after each request: the
    // n-th frame is requested after 1 + n pumps, and the blocks follow on.
    ASSERT_EQ(host.pumpsAtCall.size(), 502u);
    for (int n = 0; n < 250; ++n) {
        // Index 0 is the format's maxaudio, 1 to 250 are the frames, 251 is the audio run's
        // maxaudio and the blocks start at 252. The first block therefore sees 251 pumps: the one
        // at the start and 250 for the frames.
        EXPECT_EQ(host.pumpsAtCall[1 + n], 1 + n) << "video " << n;
        EXPECT_EQ(host.pumpsAtCall[252 + n], 251 + n) << "audio " << n;
    }
}

TEST_F(BenchmarkRunTest, StopDuringVideoAfterThreeFramesThenAudioRuns) {
    host.afterCall = [&](const std::string& call) {
        // The press is made inside the third request and takes effect in the pump after it, so
        // that frame still counts.
        if (call == "video 2") dialog.press();
    };
    runBenchmarkIn(dialog, host.callbacks(), host.record);
    EXPECT_EQ(host.calls, join({{"maxaudio"}, requests("video", 0, 2), {"maxaudio"}, requests("audio", 0, 249)}));
    EXPECT_EQ(dialog.text[IDC_BENCH_VIDEO], "30,0");  // 3 frames in 120 ms: one whole tenth
    EXPECT_EQ(dialog.text[IDC_BENCH_AUDIO], "5,0");
    EXPECT_TRUE(reportHas("NrFrames: 3\r\n"));
    // The report divides by the full 120 ms and gets 25.0, where the dialog divides by one tenth
    // of a second.
    EXPECT_TRUE(reportHas("Video processing speed :  25.0 fps\r\n"));
    // The stop ended only the video run; "Exit" still needed its own press.
    EXPECT_EQ(dialog.waits, 1);
}

TEST_F(BenchmarkRunTest, StopDuringAudioKeepsTheBlockJustRead) {
    host.afterCall = [&](const std::string& call) {
        if (call == "audio 4") dialog.press();
    };
    BenchmarkRun run(dialog, host.callbacks(), host.record);
    run.runAudioBenchmark();
    EXPECT_EQ(host.calls, join({{"maxaudio", "maxaudio"}, requests("audio", 0, 4)}));
    EXPECT_EQ(run.results.audioMs, 200);  // 5 blocks of 40 ms of audio
    EXPECT_EQ(run.results.audioElapsedMs, 40);
    // 200 / 40: audio speed is taken from milliseconds, so a run under 100 ms still shows a
    // figure, unlike video.
    EXPECT_EQ(dialog.text[IDC_BENCH_AUDIO], "5,0");
    // A press used up by this run must not end the next one or the final wait.
    EXPECT_EQ(benchmarkStop, 0);
}

TEST_F(BenchmarkRunTest, EmptyRangeRequestsNothing) {
    // A last frame below the first makes the range empty. The block size is still asked for, and
    // the boxes show the range as given.
    host.record.firstFrame = 5;
    host.record.lastFrame = 4;
    BenchmarkRun run(dialog, host.callbacks(), host.record);
    run.runVideoBenchmark();
    run.runAudioBenchmark();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"maxaudio", "maxaudio"}));
    EXPECT_EQ(run.results.framesRead, 0);
    EXPECT_EQ(run.results.videoElapsedMs, 0);
    EXPECT_EQ(run.results.audioMs, 0);
    EXPECT_EQ(dialog.text[IDC_BENCH_FIRST], "5");
    EXPECT_EQ(dialog.text[IDC_BENCH_LAST], "4");
    EXPECT_EQ(dialog.text[IDC_BENCH_VIDEO], "-");
    EXPECT_EQ(dialog.text[IDC_BENCH_AUDIO], "-");
}

TEST_F(BenchmarkRunTest, RunsTooShortToDivideShowADash) {
    host.record.lastFrame = 2;
    host.frameMs = 33;  // 99 ms: no whole tenth of a second
    host.blockMs = 0;   // 0 ms
    runBenchmarkIn(dialog, host.callbacks(), host.record);
    EXPECT_EQ(dialog.text[IDC_BENCH_VIDEO], "-");
    EXPECT_EQ(dialog.text[IDC_BENCH_AUDIO], "-");
    // The report still counts in milliseconds: 3 frames in 99 ms.
    EXPECT_TRUE(reportHas("Video processing speed :  30.3 fps\r\n"));
    EXPECT_TRUE(reportHas("Audio processing speed :   0.0 x realtime\r\n"));
}

TEST_F(BenchmarkRunTest, NeitherStreamExported) {
    host.record.videoEnabled = 0;
    host.record.audioEnabled = 0;
    // Three sleeps before the press show that the final wait loops until the stop flag is set, and
    // does not end at the first wake-up.
    dialog.pressOnWait = 3;
    EXPECT_EQ(runBenchmarkIn(dialog, host.callbacks(), host.record), 3);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"maxaudio"}));
    // The button keeps its template caption "OK"; only the report's text is set.
    EXPECT_TRUE(dialog.textsOf(benchmarkButton).empty());
    EXPECT_EQ(dialog.textsOf(IDC_BENCH_STATUS), (std::vector<std::string>{reportWritten}));
    EXPECT_EQ(dialog.text.count(IDC_BENCH_VIDEO), 0u);
    EXPECT_EQ(dialog.text.count(IDC_BENCH_AUDIO), 0u);
    EXPECT_TRUE(
        reportHas("Please enable video within Flask/Premiere !\r\n\r\n"
                  "Please enable audio within Flask/Premiere !\r\n\r\n"));
    EXPECT_TRUE(reportHas("NrFrames: 0\r\n"));
    EXPECT_EQ(dialog.waits, 3);
}

TEST_F(BenchmarkRunTest, OnlyVideoExported) {
    host.record.audioEnabled = 0;
    runBenchmarkIn(dialog, host.callbacks(), host.record);
    EXPECT_EQ(host.calls, join({{"maxaudio"}, requests("video", 0, 249)}));
    EXPECT_EQ(dialog.textsOf(benchmarkButton), (std::vector<std::string>{"Stop Video", "Exit"}));
    EXPECT_TRUE(reportHas("Please enable audio within Flask/Premiere !\r\n"));
}

TEST_F(BenchmarkRunTest, HostBuffersArePassedOn) {
    host.record.lastFrame = 2;
    host.ownFrame = true;
    host.ownBlock = true;
    BenchmarkRun run(dialog, host.callbacks(), host.record);
    run.runVideoBenchmark();
    run.runAudioBenchmark();
    ASSERT_EQ(host.pixelsPassed.size(), 3u);
    // The first request carries the plug-in's own buffer; the pointer the host wrote back then
    // goes into the requests that follow.
    EXPECT_NE(host.pixelsPassed[0], nullptr);
    EXPECT_EQ(host.pixelsPassed[1], host.hostFrame);
    EXPECT_EQ(host.pixelsPassed[2], host.hostFrame);
    // 720 pixels of 4 bytes each.
    EXPECT_EQ(host.rowBytesPassed, (std::vector<int32_t>{2880, 2880, 2880}));
    ASSERT_EQ(host.handlesPassed.size(), 3u);
    EXPECT_NE(host.handlesPassed[0], &host.hostBlockAddress);
    EXPECT_NE(*host.handlesPassed[0], nullptr);
    EXPECT_EQ(host.handlesPassed[1], &host.hostBlockAddress);
}

TEST_F(BenchmarkRunTest, ByteTotalBeyondTwoGigabytes) {
    // 30 blocks of 100 MB of 48 kHz stereo: 750,000,000 samples.
    host.record.audioRate = 48000;
    host.record.lastFrame = 29;
    host.blockBytes = 100000000;
    // The fake host writes no samples, it only reports a count, so a block may claim far more than
    // this size.
    host.largestBlock = 16;
    host.blockMs = 1000;
    BenchmarkRun run(dialog, host.callbacks(), host.record);
    run.runAudioBenchmark();
    // 3,000,000,000 bytes exceed a signed 32-bit total. Divided by 4 they are 750,000,000 samples,
    // at 48000 Hz 15625 s; over 30000 ms that is 520.83, cut to 520,8.
    EXPECT_EQ(run.results.audioMs, 15625000);
    EXPECT_EQ(dialog.text[IDC_BENCH_AUDIO], "520,8");
}

TEST_F(BenchmarkRunTest, HostReportingNoBytes) {
    host.blockBytes = 0;
    BenchmarkRun run(dialog, host.callbacks(), host.record);
    run.runAudioBenchmark();
    EXPECT_EQ(run.results.audioMs, 0);
    // The 250 requests still took 2000 ms, so there is a time to divide by and the box shows zero,
    // not a dash.
    EXPECT_EQ(dialog.text[IDC_BENCH_AUDIO], "0,0");
}

TEST_F(BenchmarkRunTest, ReportNotCreatableLeavesTheStatusAndStillWaits) {
    fs::create_directory(drive.report());
    runBenchmarkIn(dialog, host.callbacks(), host.record);
    ASSERT_EQ(platform::test::messages().size(), 1u);
    EXPECT_EQ(platform::test::messages()[0].text, "Unable to create file.");
    EXPECT_EQ(platform::test::messages()[0].caption, "Benchmark Premiere plugin");
    EXPECT_EQ(dialog.text[IDC_BENCH_STATUS], "Audio benchmark done");
    EXPECT_EQ(dialog.waits, 1);
}

TEST_F(BenchmarkRunTest, PressDuringTheReportIsSeenByTheFinalWait) {
    dialog.onText = [&](int id, const std::string& value) {
        // This only queues the press, so the final wait has to pump before it sleeps; sleeping
        // first would count one wait.
        if (id == IDC_BENCH_STATUS && value == reportWritten) dialog.press();
    };
    runBenchmarkIn(dialog, host.callbacks(), host.record);
    EXPECT_EQ(dialog.waits, 0);
}

TEST_F(BenchmarkRunTest, NoWindowNoFinalWait) {
    dialog.open = false;
    // Practically no press arrives, so only the closed window can end the wait; the number is
    // finite, so a wait that ignores isOpen fails the test instead of hanging.
    dialog.pressOnWait = 1000000;
    EXPECT_EQ(runBenchmarkIn(dialog, host.callbacks(), host.record), 3);
    EXPECT_EQ(dialog.waits, 0);
}

TEST_F(BenchmarkRunTest, StopFlagClearedWhenTheRunIsBuilt) {
    benchmarkStop = 1;  // left over from an earlier benchmark
    BenchmarkRun run(dialog, host.callbacks(), host.record);
    EXPECT_EQ(benchmarkStop, 0);
    // A flag left at 1 would cut this run short of its 250 frames.
    run.runVideoBenchmark();
    EXPECT_EQ(run.results.framesRead, 250);
}

}  // namespace
