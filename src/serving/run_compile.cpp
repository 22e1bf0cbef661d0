#include "serving/run_compile.h"

#include "benchmark/benchmark_run.h"
#include "serving/segment_plan.h"
#include "serving/serve_loop.h"
#include "settings/compile_settings.h"
#include "host_api/export_format.h"

int32_t runCompile(const HostCallbacks& host, CompileRecord& record) {
    // Declared first so that its three closed channels outlive everything
    // else and are destroyed last, slot 2 down to slot 0.
    SegmentPlan plan;
    ExportFormat format;
    format.initFromRecord(host, record);
    loadSettings(record.settingsBlock);
    if (compileSettings().benchmark == 1) return runBenchmark(host, record);
    planSegments(host, record, format, plan);
    return serveSegments(host, record, plan);
}
