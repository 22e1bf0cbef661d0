// The benchmark compile: times how fast the host delivers every frame and
// every audio block of the export, shows both speeds in the benchmark dialog,
// writes the report and waits for the user's "Exit". Returns 3.
#pragma once

#include <cstdint>

#include "shell/host_records.h"

int32_t runBenchmark(const HostCallbacks& host, const CompileRecord& record);
