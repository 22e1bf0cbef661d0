#include "serving/run_compile.h"

#include "benchmark/benchmark_run.h"
#include "settings/compile_settings.h"
#include "shell/format_queries.h"

int32_t runCompile(const HostCallbacks& host, CompileRecord& record) {
    loadSettings(record.settingsBlock);
    if (compileSettings().benchmark == 1) return runBenchmark(host, record);
    return resultCompileDone;
}
