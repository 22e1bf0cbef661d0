// The benchmark end to end under Wine: the stand-in host runs the real
// plug-in with the benchmark setting on; this test looks at the benchmark
// dialog from outside the way a person would (found by its caption, texts
// read off the screen), presses its button or its close box, and reads the
// report on drive C. The host's simulated clock makes every speed exact.
// locks: drive_c
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "settings/weighted_checksum.h"
#include "support/test_support.h"
#include "drivers/window_watcher.h"

namespace {

const char caption[] = "Premiere Benchmark plugin";
const char reportPath[] = "c:\\benchmark_results.txt";
const char reportWritten[] = "Benchmark result written to disc. Please fill out the form.";
constexpr int buttonId = 1, statusId = 1042, audioId = 1008, videoId = 1010, firstId = 1044, lastId = 1045,
              creditId = 1046;

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

// Statics and buttons: read without a message, so a busy host cannot block us.
std::string shown(HWND dialog, int id) { return WindowWatcher::dialogItemText(dialog, id); }

// Edit boxes keep their text themselves; ask for it as any other program would.
std::string edited(HWND dialog, int id) {
    char text[256] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 30000, &copied);
    return text;
}

void pressButton(HWND dialog) { PostMessageA(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0); }
void pressCloseBox(HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

int32_t checksumOf(std::initializer_list<int32_t> values) {
    WeightedChecksum sum;
    for (int32_t v : values) sum.add(v);
    return sum.value();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        size_t end = at > from && text[at - 1] == '\r' ? at - 1 : at;
        out.push_back(text.substr(from, end - from));
        from = at + 1;
    }
    return out;
}

// Notes every change of the button's caption and of the status line while
// the dialog is up.
class TextRecorder {
public:
    explicit TextRecorder(HWND dialog) : dialog_(dialog), thread_([this] { run(); }) {}
    ~TextRecorder() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> buttons() {
        std::lock_guard<std::mutex> guard(lock_);
        return buttons_;
    }
    std::vector<std::string> statuses() {
        std::lock_guard<std::mutex> guard(lock_);
        return statuses_;
    }

private:
    void run() {
        while (!stop_ && IsWindow(dialog_)) {
            std::string button = shown(dialog_, buttonId);
            std::string status = shown(dialog_, statusId);
            // A window being destroyed reads as empty; neither text is ever empty.
            if (!button.empty() && !status.empty()) {
                std::lock_guard<std::mutex> guard(lock_);
                if (buttons_.empty() || buttons_.back() != button) buttons_.push_back(button);
                if (statuses_.empty() || statuses_.back() != status) statuses_.push_back(status);
            }
            Sleep(2);
        }
    }
    HWND dialog_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> buttons_, statuses_;
    std::thread thread_;
};

// The button's captions and the status line's texts over time.
const std::vector<std::string> buttonOrder = {"OK", "Stop Video", "Exit", "Stop Audio", "Exit"};
const std::vector<std::string> statusOrder = {
    "Idle", "Benchmarking video", "Video benchmark done", "Benchmarking audio", "Audio benchmark done", reportWritten};

// True when the texts seen are some of `order`, in that order (a poll
// misses what stands only for a moment).
bool inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& order) {
    size_t at = 0;
    for (const std::string& text : seen) {
        while (at < order.size() && order[at] != text) ++at;
        if (at == order.size()) return false;
        ++at;
    }
    return true;
}

class BenchmarkDialogTest : public testing::Test {
protected:
    void SetUp() override {
        dir = wintest::scratchDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        block = dir + "\\benchmark.block";
        callLog = dir + "\\calls.txt";
        int code = -1;
        wintest::run(wintest::quote(wintest::hostPath()) + " make-block " + wintest::quote(block) + " benchmark=1",
                     &code);
        ASSERT_EQ(code, 0);
        clearReportPath();
    }
    void TearDown() override { clearReportPath(); }
    static void clearReportPath() {
        DeleteFileA(reportPath);
        RemoveDirectoryA(reportPath);
    }

    // 250 frames of 40 ms and 250 blocks of 8 ms of 44100 Hz stereo audio
    // (10 s of it) on the simulated clock, unless options say otherwise.
    std::string hostCommand(const std::string& options) const {
        return wintest::quote(wintest::hostPath()) + " compile " + wintest::quote(wintest::pluginPath()) + " --block " +
               wintest::quote(block) + " --call-log " + wintest::quote(callLog) +
               " --simulated-clock --frame-delay 40 --block-delay 8 --audio-rate 44100 " + options;
    }
    std::vector<std::string> calls() const { return lines(wintest::readText(callLog)); }
    std::vector<std::string> requests(const char* kind) const {
        std::vector<std::string> out;
        for (const std::string& c : calls()) {
            if (c.compare(0, std::strlen(kind), kind) == 0) out.push_back(c);
        }
        return out;
    }
    static std::vector<std::string> numbered(const char* kind, int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i) out.push_back(std::string(kind) + " " + std::to_string(i));
        return out;
    }
    static bool pausedAt(wintest::ChildProcess& host, const std::string& call) {
        return waitUntil([&] { return host.output().find("host paused at " + call) != std::string::npos; });
    }
    // After the end: the host leaves with the compile's result 3.
    static void expectEndsWithResult3(wintest::ChildProcess& host) {
        ASSERT_TRUE(host.wait(60000)) << host.output();
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_NE(host.output().find("compile result 3 "), std::string::npos) << host.output();
    }

    std::string dir, block, callLog;
};

TEST_F(BenchmarkDialogTest, WorkedSpeedsReportReplacedAndExit) {
    const std::string earlier(6000, 'x');  // longer than the new report
    ASSERT_TRUE(wintest::writeBytes(reportPath, earlier.data(), earlier.size()));
    wintest::ChildProcess host(hostCommand(""));
    HWND dialog = wintest::findWindow(caption, 60000, host.processId());
    ASSERT_NE(dialog, nullptr) << host.output();
    TextRecorder recorder(dialog);
    char className[64] = {};
    GetClassNameA(dialog, className, sizeof className);
    EXPECT_STREQ(className, "#32770");

    ASSERT_TRUE(waitUntil([&] { return shown(dialog, statusId) == reportWritten; })) << shown(dialog, statusId);
    EXPECT_EQ(shown(dialog, buttonId), "Exit");
    EXPECT_EQ(edited(dialog, videoId), "25,0");
    EXPECT_EQ(edited(dialog, audioId), "5,0");
    EXPECT_EQ(edited(dialog, firstId), "0");
    EXPECT_EQ(edited(dialog, lastId), "249");
    EXPECT_EQ(shown(dialog, creditId), "v0.28 beta 37  by the Tarnello frameserver project");

    const std::string report = wintest::readText(reportPath);
    const int32_t check = checksumOf({25000, 5000, 25000, 720, 576, 44100, 16, 2});
    for (const std::string& line :
         {std::string("+--------------------------------------------------+\r\n"),
          std::string("|  Premiere Plugin v0.28 beta 37  Benchmark report |\r\n"),
          std::string("Video processing speed :  25.0 fps\r\n"),
          std::string("Pixels per second      : 10368 Kpixels\r\n"),
          std::string("Audio processing speed :   5.0 x realtime\r\n"),
          std::string("Samples per second     :   221 Ksamples\r\n"),
          std::string("NrFrames: 250\r\nResolution : 720x576\r\nFrame rate : 25.00\r\n"),
          std::string("Sample rate : 44100 Hz\r\nSize sample : 16 bits\r\nChannels    : 2\r\n"),
          "CRC check : " + std::to_string(check) + "\r\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(report.find("xx"), std::string::npos) << "the earlier report was not replaced";
    EXPECT_EQ(report.substr(report.size() - 23), "*** END OF REPORT ***\r\n");
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1)) {
        ASSERT_EQ(report[at - 1], '\r') << "bare LF at byte " << at;
    }

    // The dialog waits for the user; then "Exit" ends the compile.
    EXPECT_FALSE(host.wait(300));
    pressButton(dialog);
    expectEndsWithResult3(host);
    std::vector<std::string> expected = numbered("video", 0, 249);
    std::vector<std::string> audio = numbered("audio", 0, 249);
    expected.insert(expected.end(), audio.begin(), audio.end());
    std::vector<std::string> requested;
    for (const std::string& c : calls()) {
        if (c.rfind("video", 0) == 0 || c.rfind("audio", 0) == 0) requested.push_back(c);
    }
    EXPECT_EQ(requested, expected);
    EXPECT_TRUE(inOrder(recorder.buttons(), buttonOrder)) << testing::PrintToString(recorder.buttons());
    EXPECT_TRUE(inOrder(recorder.statuses(), statusOrder)) << testing::PrintToString(recorder.statuses());
}

TEST_F(BenchmarkDialogTest, StopDuringVideoAfterThreeFramesThenAudioRuns) {
    wintest::ChildProcess host(hostCommand("--pause-at video:2 --pause-at audio:10"), true);
    ASSERT_TRUE(pausedAt(host, "video 2")) << host.output();
    HWND dialog = wintest::findWindow(caption, 60000, host.processId());
    ASSERT_NE(dialog, nullptr);
    TextRecorder recorder(dialog);
    EXPECT_EQ(shown(dialog, buttonId), "Stop Video");
    EXPECT_EQ(shown(dialog, statusId), "Benchmarking video");
    // Pressed while the host renders frame 2: seen by the pump after it.
    pressButton(dialog);
    ASSERT_TRUE(host.writeInput("\n"));

    ASSERT_TRUE(pausedAt(host, "audio 10")) << host.output();
    EXPECT_EQ(shown(dialog, buttonId), "Stop Audio");
    EXPECT_EQ(shown(dialog, statusId), "Benchmarking audio");
    ASSERT_TRUE(host.writeInput("\n"));

    ASSERT_TRUE(waitUntil([&] { return shown(dialog, statusId) == reportWritten; }));
    EXPECT_EQ(requests("video"), numbered("video", 0, 2));
    EXPECT_EQ(requests("audio"), numbered("audio", 0, 249));
    EXPECT_EQ(edited(dialog, videoId), "30,0");  // 3 frames in 120 ms: one whole tenth
    EXPECT_EQ(edited(dialog, audioId), "5,0");
    const std::string report = wintest::readText(reportPath);
    EXPECT_NE(report.find("NrFrames: 3\r\n"), std::string::npos);
    EXPECT_NE(report.find("Video processing speed :  25.0 fps\r\n"), std::string::npos);

    // The stop ended the video run only; the close box ends the benchmark.
    EXPECT_FALSE(host.wait(300));
    pressCloseBox(dialog);
    expectEndsWithResult3(host);
    EXPECT_TRUE(inOrder(recorder.buttons(), buttonOrder)) << testing::PrintToString(recorder.buttons());
    EXPECT_TRUE(inOrder(recorder.statuses(), statusOrder)) << testing::PrintToString(recorder.statuses());
}

TEST_F(BenchmarkDialogTest, VideoOnlyWithTheReportNotCreatable) {
    ASSERT_TRUE(CreateDirectoryA(reportPath, nullptr));  // a folder where the file would go
    wintest::ChildProcess host(hostCommand("--no-audio"));
    HWND dialog = wintest::findWindow(caption, 60000, host.processId());
    ASSERT_NE(dialog, nullptr) << host.output();
    ASSERT_TRUE(waitUntil([&] {
        return host.output().find("MESSAGE [Benchmark Premiere plugin] Unable to create file.") != std::string::npos;
    })) << host.output();
    // The status line keeps the video run's last text.
    ASSERT_TRUE(waitUntil([&] { return shown(dialog, statusId) == "Video benchmark done"; }));
    EXPECT_EQ(shown(dialog, buttonId), "Exit");
    EXPECT_EQ(edited(dialog, videoId), "25,0");
    EXPECT_EQ(edited(dialog, audioId), "");
    EXPECT_TRUE(requests("audio").empty());
    EXPECT_FALSE(host.wait(300));
    pressCloseBox(dialog);
    expectEndsWithResult3(host);
}

TEST_F(BenchmarkDialogTest, NeitherStreamExported) {
    wintest::ChildProcess host(hostCommand("--no-video --no-audio"));
    HWND dialog = wintest::findWindow(caption, 60000, host.processId());
    ASSERT_NE(dialog, nullptr) << host.output();
    ASSERT_TRUE(waitUntil([&] { return shown(dialog, statusId) == reportWritten; }));
    EXPECT_EQ(shown(dialog, buttonId), "OK");
    // The window as its template draws it: a pop-up with title bar, system
    // menu, minimize box and dialog frame, read-only digit boxes, and the
    // template's own place on the screen: its client area at 300,100 in
    // dialog units, scaled like the 50 x 14 unit button.
    const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
    for (DWORD bit :
         {DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}, DWORD{WS_MINIMIZEBOX}, DWORD{DS_MODALFRAME}}) {
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    }
    for (int id : {videoId, audioId, firstId, lastId}) {
        const LONG edit = GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE);
        EXPECT_EQ(edit & (ES_READONLY | ES_NUMBER), ES_READONLY | ES_NUMBER) << id;
    }
    EXPECT_EQ(GetWindowLongA(GetDlgItem(dialog, lastId), GWL_STYLE) & ES_RIGHT, ES_RIGHT);
    POINT client{0, 0};
    ClientToScreen(dialog, &client);
    RECT button{};
    GetWindowRect(GetDlgItem(dialog, buttonId), &button);
    EXPECT_NEAR(client.x, 300.0 * (button.right - button.left) / 50, 4.0);
    EXPECT_NEAR(client.y, 100.0 * (button.bottom - button.top) / 14, 4.0);
    for (int id : {videoId, audioId, firstId, lastId}) EXPECT_EQ(edited(dialog, id), "") << id;
    const std::string report = wintest::readText(reportPath);
    EXPECT_NE(report.find("Please enable video within Flask/Premiere !\r\n\r\n"
                          "Please enable audio within Flask/Premiere !\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("NrFrames: 0\r\n"), std::string::npos);
    EXPECT_TRUE(requests("video").empty());
    EXPECT_TRUE(requests("audio").empty());
    EXPECT_FALSE(host.wait(300));
    pressButton(dialog);
    expectEndsWithResult3(host);
}

TEST_F(BenchmarkDialogTest, RunsTooShortToMeasureShowADash) {
    wintest::ChildProcess host(hostCommand("--last 1 --frame-delay 0 --block-delay 0"));
    HWND dialog = wintest::findWindow(caption, 60000, host.processId());
    ASSERT_NE(dialog, nullptr) << host.output();
    ASSERT_TRUE(waitUntil([&] { return shown(dialog, statusId) == reportWritten; }));
    EXPECT_EQ(edited(dialog, videoId), "-");
    EXPECT_EQ(edited(dialog, audioId), "-");
    const std::string report = wintest::readText(reportPath);
    EXPECT_NE(report.find("Video processing speed :   0.0 fps\r\n"), std::string::npos);
    EXPECT_NE(report.find("NrFrames: 2\r\n"), std::string::npos);
    pressButton(dialog);
    expectEndsWithResult3(host);
}

TEST_F(BenchmarkDialogTest, FullStopInTheReportCommaInTheDialogWhateverTheLocale) {
    wintest::ChildProcess host(hostCommand("--locale German_Germany.1252"));
    ASSERT_TRUE(waitUntil([&] {
        std::string out = host.output();
        return out.find("compile serving") != std::string::npos || out.find("no locale") != std::string::npos;
    })) << host.output();
    if (host.output().find("no locale") != std::string::npos) GTEST_SKIP() << host.output();
    HWND dialog = wintest::findWindow(caption, 60000, host.processId());
    ASSERT_NE(dialog, nullptr) << host.output();
    ASSERT_TRUE(waitUntil([&] { return shown(dialog, statusId) == reportWritten; }));
    EXPECT_EQ(edited(dialog, videoId), "25,0");
    const std::string report = wintest::readText(reportPath);
    EXPECT_NE(report.find("Video processing speed :  25.0 fps\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Frame rate : 25.00\r\n"), std::string::npos);
    pressButton(dialog);
    expectEndsWithResult3(host);
}

}  // namespace
