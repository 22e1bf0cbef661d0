// tarnello-host.exe unload-cycles: a host that loads and unloads the plug-in
// again and again in one process, as an editor does when it rescans its
// plug-ins folder or queries a module's formats. Each cycle loads the module,
// asks the startup selector, and unloads it; every tenth cycle also runs the
// settings selector and serves an export to a reference client process
// before the unload, and one cycle loads the module away from its preferred
// base (that range reserved first). After every unload the module must be
// gone: no module of its name, no image left in its address range. What the
// process holds (host_footprint.h) is printed every hundred cycles; the
// figures after the warm-up and at the end show whether a load leaves
// anything behind. Runs on the thread that calls it.
#pragma once

#include <string>

namespace CLI {
class App;
}

struct UnloadCycleOptions {
    std::string plugin;  // the module's path
    int cycles = 2000;
    int warmupCycles = 100;  // cycles before the figures that the end is compared with
    std::string client;      // tarnello-client.exe (default: the build's, ..\client\ from the host's folder)
};

// The command's line and options, filled into options when given.
void addUnloadCyclesCommand(CLI::App& app, UnloadCycleOptions& options);
// 0 when every cycle went as expected, 1 after the first that did not (it is
// the last line printed), 2 for options out of order.
int runUnloadCycles(const UnloadCycleOptions& options);
