// The benchmark report c:\benchmark_results.txt: the measured speeds, the
// export's format, a fill-in form for the user's system and a check line.
// Plain functions over the run's results; used on the host's thread.
#pragma once

#include <cstdint>
#include <string>

#include "benchmark/benchmark_run.h"
#include "host_api/host_records.h"
#include "host_api/export_format.h"

constexpr char benchmarkReportPath[] = "c:\\benchmark_results.txt";
constexpr char benchmarkReportWritten[] = "Benchmark result written to disc. Please fill out the form.";

// The derived values, each computed in double and kept in single precision,
// and the check value fed from them and the format.
struct ReportFigures {
    float fps = 0;
    float kilopixelsPerSecond = 0;
    float realtimeFactor = 0;
    float kilosamplesPerSecond = 0;
    int32_t check = 0;
};

ReportFigures reportFigures(const BenchmarkResults& results, const ExportFormat& format);

// The report's text, with "\n" ending each line.
std::string benchmarkReportText(const BenchmarkResults& results, const ExportFormat& format,
                                const CompileRecord& record);

// Writes the report, replacing any earlier one, with CR LF line ends. When
// the file cannot be created the user is told ("Unable to create file.")
// and false comes back.
bool saveBenchmarkReport(const BenchmarkResults& results, const ExportFormat& format, const CompileRecord& record);
