// tarnello-host.exe soak: a day of exports in one editor. One host process
// loads the plug-in once and runs the soak cycle (soak_scenarios.h) again
// and again, a driver thread of its own playing user and client in each
// export, and prints what the process holds (host_footprint.h) after every
// cycle: the figures after the warm-up cycles and at the end show whether
// anything grows from export to export. Runs on the thread that calls it.
#pragma once

#include <cstdint>
#include <string>

#include "host_api/host_records.h"

class WindowWatcher;

using CompileEntry = int32_t(TARNELLO_CALL*)(uint32_t, HostCallbacks*, void*, int32_t);

struct SoakOptions {
    int cycles = 20;                        // each cycle holds soakExportsPerCycle() exports
    int warmupCycles = 2;                   // before the figures that the end is compared with
    std::string client;                     // tarnello-client.exe
    std::string dir = "C:\\scratch\\soak";  // for the WAV file (its path must fit 99 characters)
};

// Runs the soak on the loaded plug-in's entry; boxes answers and records
// its message boxes. 0 when every call went as expected, 1 after the first
// that did not (it is the last call printed), 2 for options out of order.
int runSoak(CompileEntry entry, const SoakOptions& options, WindowWatcher& boxes);

// A file beside this program: the folder of the running .exe plus relative.
std::string besideThisProgram(const char* relative);
