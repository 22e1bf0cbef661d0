// The benchmark compile: times how fast the host delivers every frame and
// every audio block of the export, shows both speeds in the benchmark dialog,
// writes the report and waits for the user's "Exit". Returns 3.
//
// A BenchmarkRun lives for one call of runBenchmarkIn on the host's thread;
// the host's records and the dialog are not owned.
#pragma once

#include <cstdint>
#include <optional>

#include "benchmark/benchmark_dialog.h"
#include "host_api/host_records.h"
#include "host_api/export_format.h"

// What the runs measured; a run that did not take place leaves its zeros.
struct BenchmarkResults {
    int32_t audioMs = 0;         // duration of the audio read, in ms of audio
    int32_t audioElapsedMs = 0;  // wall time of the audio run
    int32_t framesRead = 0;      // frames requested by the video run
    int32_t videoElapsedMs = 0;  // wall time of the video run
};

struct BenchmarkRun {
    // Clears benchmarkStop and builds the format from the record.
    BenchmarkRun(BenchmarkDialog& dialog, const HostCallbacks& host, const CompileRecord& record);

    void showBenchmarkDialog();
    void runVideoBenchmark();
    void runAudioBenchmark();
    // Writes c:\benchmark_results.txt and, when it was written, says so in the status line.
    void writeBenchmarkReport();
    // Pumps messages until the user presses "Exit" or closes the window.
    void waitForExit();

    BenchmarkDialog& dialog;
    const HostCallbacks& host;
    const CompileRecord& record;
    ExportFormat format;
    BenchmarkResults results;

private:
    // Button and status at the start of a run, and the export's range.
    void showStart(const char* button, const char* status);
    // The run's speed in its result box, "Exit" and the status at its end.
    void showResult(int resultId, std::optional<int32_t> tenths, const char* status);
};

// The whole benchmark in the given dialog; returns 3.
int32_t runBenchmarkIn(BenchmarkDialog& dialog, const HostCallbacks& host, const CompileRecord& record);

// The whole benchmark in dialog 105 of the module's resources; returns 3.
int32_t runBenchmark(const HostCallbacks& host, const CompileRecord& record);
