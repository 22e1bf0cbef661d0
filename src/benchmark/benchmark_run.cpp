#include "benchmark/benchmark_run.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "benchmark/benchmark_report.h"
#include "benchmark/benchmark_speed.h"
#include "host_api/selectors.h"
#include "resources/version_text.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

uint8_t benchmarkStop = 0;

namespace {

constexpr char dialogCredit[] = " " TARNELLO_CREDIT_TEXT;
// Room beyond the host's largest audio block, as the audio server keeps it,
// for a host that delivers a little more than it announced.
constexpr int32_t audioBlockSlack = 512;

// A buffer the host may write into; never null, so even an empty frame size
// hands the host a valid address. Null only when the memory is not there.
std::unique_ptr<unsigned char[]> allocateBuffer(int64_t bytes) {
    if (bytes < 1) bytes = 1;
    if (bytes > std::numeric_limits<int32_t>::max()) return nullptr;
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]);
}

struct WallTime {
    int32_t seconds = 0;
    int32_t milliseconds = 0;
    WallTime() { platform::wallClock(&seconds, &milliseconds); }
    int32_t millisecondsUntil(const WallTime& end) const {
        return elapsedMilliseconds(seconds, milliseconds, end.seconds, end.milliseconds);
    }
};

}  // namespace

BenchmarkRun::BenchmarkRun(BenchmarkDialog& dialog, const HostCallbacks& host, const CompileRecord& record)
    : dialog(dialog), host(host), record(record) {
    benchmarkStop = 0;
    format.initFromRecord(host, record);
}

void BenchmarkRun::showBenchmarkDialog() {
    dialog.show();
    std::string credit = std::string(versionText) + dialogCredit;
    dialog.setItemText(IDC_BENCH_CREDIT, credit.c_str());
    dialog.pumpMessages();
}

void BenchmarkRun::showStart(const char* button, const char* status) {
    dialog.setItemText(benchmarkButton, button);
    dialog.setItemText(IDC_BENCH_STATUS, status);
    char number[16];
    std::snprintf(number, sizeof number, "%d", record.firstFrame);
    dialog.setItemText(IDC_BENCH_FIRST, number);
    std::snprintf(number, sizeof number, "%d", record.lastFrame);
    dialog.setItemText(IDC_BENCH_LAST, number);
}

void BenchmarkRun::showResult(int resultId, std::optional<int32_t> tenths, const char* status) {
    dialog.setItemText(resultId, speedText(tenths).c_str());
    dialog.setItemText(benchmarkButton, "Exit");
    dialog.setItemText(IDC_BENCH_STATUS, status);
}

void BenchmarkRun::runVideoBenchmark() {
    showStart("Stop Video", "Benchmarking video");
    benchmarkStop = 0;
    std::unique_ptr<unsigned char[]> frame = allocateBuffer(format.frameBytes());
    // The host may point this at its own frame; the next request passes that on.
    void* pixels = frame.get();
    unsigned char frameInfo[24] = {};
    GetVideoFrameFn getVideoFrame = videoServices(host).getVideoFrame;

    WallTime start;
    int32_t requested = 0;
    // Without a buffer the host would render through a null pointer; the run
    // then requests nothing and shows that it measured nothing.
    for (int64_t f = record.firstFrame; frame != nullptr && f <= record.lastFrame; ++f) {
        int32_t rowBytes = format.rowBytes();
        getVideoFrame(static_cast<int32_t>(f), &pixels, &rowBytes, frameInfo, 0, record.hostCookie);
        ++requested;
        dialog.pumpMessages();
        if (benchmarkStop == 1) break;
    }
    WallTime end;
    benchmarkStop = 0;

    results.framesRead = requested;
    results.videoElapsedMs = start.millisecondsUntil(end);
    showResult(IDC_BENCH_VIDEO, videoSpeedTenths(results.framesRead, results.videoElapsedMs), "Video benchmark done");
}

void BenchmarkRun::runAudioBenchmark() {
    showStart("Stop Audio", "Benchmarking audio");
    benchmarkStop = 0;
    int32_t largest = audioServices(host).getMaxAudioBlockSize(record.hostCookie);
    std::unique_ptr<unsigned char[]> block = allocateBuffer(int64_t{largest > 0 ? largest : 0} + audioBlockSlack);
    char* blockAddress = reinterpret_cast<char*>(block.get());
    char** handle = &blockAddress;  // the host may replace it with its own block's
    GetAudioBlockFn getAudioBlock = audioServices(host).getAudioBlock;

    WallTime start;
    // 64 bits: a 32-bit total overflows after 2 GB, about three hours of
    // 48 kHz stereo, and would turn a long export's speed negative.
    int64_t total = 0;
    for (int64_t b = record.firstFrame; block != nullptr && b <= record.lastFrame; ++b) {
        int32_t blockCount = 1;
        int32_t byteCount = 0;
        getAudioBlock(static_cast<int32_t>(b), &blockCount, &byteCount, 0, &handle, record.hostCookie);
        total += byteCount;
        dialog.pumpMessages();
        if (benchmarkStop == 1) break;
    }
    WallTime end;
    benchmarkStop = 0;

    int64_t samples = format.blockAlign > 0 ? total / format.blockAlign : 0;
    if (samples > std::numeric_limits<int32_t>::max()) samples = std::numeric_limits<int32_t>::max();
    if (samples < std::numeric_limits<int32_t>::min()) samples = std::numeric_limits<int32_t>::min();
    results.audioMs = format.samplesToMilliseconds(static_cast<int32_t>(samples));
    results.audioElapsedMs = start.millisecondsUntil(end);
    showResult(IDC_BENCH_AUDIO, audioSpeedTenths(results.audioMs, results.audioElapsedMs), "Audio benchmark done");
}

void BenchmarkRun::writeBenchmarkReport() {
    if (saveBenchmarkReport(results, format, record)) {
        dialog.setItemText(IDC_BENCH_STATUS, benchmarkReportWritten);
    }
}

void BenchmarkRun::waitForExit() {
    // Without a window nobody could press "Exit"; waiting would never end.
    if (!dialog.isOpen()) return;
    dialog.pumpMessages();
    while (benchmarkStop == 0) {
        dialog.waitForInput();
        dialog.pumpMessages();
    }
}

int32_t runBenchmarkIn(BenchmarkDialog& dialog, const HostCallbacks& host, const CompileRecord& record) {
    BenchmarkRun run(dialog, host, record);
    run.showBenchmarkDialog();
    if (run.format.videoEnabled) run.runVideoBenchmark();
    // A video run ended with the stop button does not prevent the audio run.
    if (run.format.audioEnabled) run.runAudioBenchmark();
    run.writeBenchmarkReport();
    run.waitForExit();
    return resultCompileDone;
}
