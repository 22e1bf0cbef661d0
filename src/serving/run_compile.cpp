#include "serving/run_compile.h"

#include "settings/compile_settings.h"
#include "shell/format_queries.h"

int32_t runCompile(const HostCallbacks&, CompileRecord& record) {
    loadSettings(record.settingsBlock);
    return resultCompileDone;
}
