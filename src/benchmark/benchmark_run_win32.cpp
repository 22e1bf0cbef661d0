// Placeholder until the benchmark lands.
#include "benchmark/benchmark_run.h"

int32_t runBenchmark(const HostCallbacks&, const CompileRecord&) { return 3; }
