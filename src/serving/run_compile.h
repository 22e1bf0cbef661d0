// Selector 8: the compile call. Loads the export's settings, then either runs
// the benchmark or plans and serves the export; returns 3 on every path.
#pragma once

#include <cstdint>

#include "host_api/host_records.h"

int32_t runCompile(const HostCallbacks& host, CompileRecord& record);
