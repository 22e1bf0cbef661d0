// tarnello-host.exe soak: a day of exports in one editor. One host process
// loads the plug-in once and runs the soak cycle (soak_scenarios.h) again
// and again, a driver thread of its own playing user and client in each
// export, and prints what the process holds (host_footprint.h) after every
// cycle: the figures after the warm-up cycles and at the end show whether
// anything grows from export to export. Runs on the thread that calls it.
#pragma once

#include <string>
#include <vector>

struct SoakOptions {
    int cycles = 20;        // each cycle holds soakExportsPerCycle() exports
    int warmupCycles = 2;   // before the figures that the end is compared with
    std::string client;     // tarnello-client.exe
    std::string dir = "C:\\scratch\\soak";  // for the WAV file (its path must fit 99 characters)
};

// argv: the plug-in's path, then the options; 0 when every call went as
// expected, 1 after the first that did not, 2 for a usage error.
int runSoak(const std::vector<std::string>& arguments);

extern const char soakUsage[];
