/*
 * Loads a plug-in module, calls its entry point, unloads it and looks for remains, over and over
 * in one process. runUnloadCycles reads the module's preferred range from its file and hands each
 * cycle to one Cycles object, which blocks that range for a single cycle. Every use of the module
 * reports an empty string for success. The first text that is not empty skips the uses still to
 * come and ends the run, but a module that was loaded is still freed.
 */
#include "host/unload_cycles.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/host_footprint.h"
#include "host/host_timeline.h"
#include "settings/compile_settings.h"
#include "drivers/settings_script.h"
#include "host_api/selectors.h"
#include "host/soak_driver.h"
#include "host/soak_run.h"
#include "drivers/window_watcher.h"

namespace {

using Entry = int32_t(TARNELLO_CALL*)(uint32_t, HostCallbacks*, void*, int32_t);

constexpr int servedEvery = 10;      // cycles
constexpr int footprintEvery = 100;  // cycles
constexpr int32_t startupSelector = 0, settingsSelector = 5, compileSelector = 8;
constexpr int32_t compileDone = 3;

// Where the module wants to be: its preferred base and the size of its image,
// from the file's PE headers.
struct ImageRange {
    // A size of 0 stands for headers that could not be read; runUnloadCycles refuses such a file
    // before the first cycle.
    uintptr_t base = 0;
    uint32_t size = 0;
};

// Looks only at the first 4096 bytes, so the NT headers must lie wholly within them. Each early
// return hands back the zero range.
ImageRange preferredRange(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    ImageRange range;
    IMAGE_DOS_HEADER dos;
    if (in.gcount() < static_cast<std::streamsize>(sizeof dos)) return range;
    std::memcpy(&dos, head.data(), sizeof dos);
    IMAGE_NT_HEADERS32 nt;
    // The sign of e_lfanew is tested before the cast, since a negative offset would turn into a
    // huge size_t. The sum is held against the bytes really read, so a short file cannot lead the
    // copy past its end.
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        static_cast<size_t>(dos.e_lfanew) + sizeof nt > static_cast<size_t>(in.gcount())) {
        return range;
    }
    std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return range;
    range.base = nt.OptionalHeader.ImageBase;
    range.size = nt.OptionalHeader.SizeOfImage;
    return range;
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// After FreeLibrary: empty when nothing of the module is left.
std::string leftBehind(const std::string& name, uintptr_t base, uint32_t size) {
    // The lookup goes by file name without the folder, so a module of the same name loaded from
    // elsewhere would count as well.
    if (GetModuleHandleA(name.c_str()) != nullptr) return "the module is still loaded";
    // Walks the range one region at a time. With base 0x10000000 and a first region of 0x1000
    // bytes, the next query is at 0x10001000. The walk ends at base + size or at the first query
    // that fails.
    for (uintptr_t at = base; at < base + size;) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) != sizeof region) break;
        // Other memory may take over the freed addresses at once, so only a region of type
        // MEM_IMAGE counts as a remnant.
        if (region.State != MEM_FREE && region.Type == MEM_IMAGE) return "an image is left in the module's range";
        at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return "";
}

// The settings the host keeps for the exports: the defaults, with no script
// file and no idle time-out, written by the plug-in's own settings code.
std::vector<unsigned char> keptSettings(HostTimeline& host) {
    CompileSettings& s = compileSettings();
    s.setDefaults();
    s.createScript = 0;
    s.timeoutEnabled = 0;
    std::vector<unsigned char> block(sizeof(StoredSettings), 0);
    // The record only points at the block. The caller gets the block alone and builds its own
    // record around it, and must keep the block alive during the plug-in call.
    SetupRecord setup{block.data()};
    saveSettings(host.callbacks(), setup);
    return block;
}

TimelineOptions exportTimeline(RenderGate& gate) {
    TimelineOptions t;
    t.width = 32;
    t.height = 24;
    t.last = 39;
    t.output = "C:\\Exports\\Unload.avi";
    // The gate is captured by reference, so it must outlive the host built from these options.
    // Both callers declare the gate first for that reason.
    t.onCall = [&gate](const char* kind, int32_t value) { gate.hold(kind, value); };
    return t;
}

std::string startup(Entry entry) {
    TimelineOptions t;
    HostTimeline host(t);
    // The record is filled with 0xAB, so the plug-in does not find zeros there. Only the return
    // code is judged.
    std::vector<unsigned char> record(0x200, 0xAB);
    const int32_t r = entry(startupSelector, &host.callbacks(), record.data(), 0);
    return r == resultOk ? "" : "startup returned " + std::to_string(r);
}

std::string settingsDialog(Entry entry) {
    RenderGate gate;
    HostTimeline host(exportTimeline(gate));
    std::vector<unsigned char> block = keptSettings(host);
    SetupRecord setup{block.data()};
    int32_t r;
    bool scripted;
    {
        // The script lives just as long as the dialog call. Its result is read inside the block,
        // before it is destroyed.
        SettingsScript script({{"set", "timeout=9"}, {"press", "OK"}});
        r = entry(settingsSelector, &host.callbacks(), &setup, 0);
        scripted = script.ok();
    }
    if (r != resultOk) return "settings returned " + std::to_string(r);
    return scripted ? "" : "the settings dialog did not take its actions";
}

// One export served to a reference client process, which verifies every
// frame and sample; then the user closes the status window.
std::string servedExport(Entry entry, const std::string& clientExe) {
    RenderGate gate;
    HostTimeline host(exportTimeline(gate));
    std::vector<unsigned char> block = keptSettings(host);
    host.record().settingsBlock = block.data();
    // The driver is given the id of this thread, the one that makes the compile call.
    SoakDriver driver(GetCurrentThreadId(), clientExe, gate);
    volatile LONG returned = 0;
    // The compile call keeps this thread busy until the export ends, so client and user are played
    // from a second thread.
    std::thread user([&] {
        int code = -1;
        // The first step that fails skips the rest, so the close box is used only after a client
        // exit code of 0. awaitTheCall runs in either case and learns from played how it went.
        bool played = driver.startClient("verify unload.avi0 --connect-timeout 60000 --reply-timeout 60000") &&
                      driver.clientExits(&code) &&
                      (code == 0 || driver.fail("the client exited with " + std::to_string(code))) &&
                      driver.end(Ending::closeBox);
        driver.awaitTheCall(returned, played);
    });
    const int32_t r = entry(compileSelector, &host.callbacks(), &host.record(), 0);
    // Set before the join, because the user thread's last step is given this flag. Joining first
    // could leave both threads waiting for each other.
    InterlockedExchange(&returned, 1);
    user.join();
    // A failure on the client's side is reported ahead of the return code, which may be no more
    // than its consequence.
    if (driver.failed()) return driver.failure();
    return r == compileDone ? "" : "compile returned " + std::to_string(r);
}

void pumpMessages() {
    MSG message;
    // A null window takes the messages of all this thread's windows as well as those posted to the
    // thread itself. It runs before FreeLibrary, while window procedures inside the module can
    // still be called.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Keeps a reference to the options, which must therefore outlive it. The message box watcher lives
// across all cycles, so run() empties its list each time.
class Cycles {
public:
    Cycles(const UnloadCycleOptions& options, const ImageRange& preferred)
        : options_(options), preferred_(preferred), name_(fileName(options.plugin)) {}

    // One load, use and unload; empty when it went as expected.
    std::string run(int cycle, bool served, bool relocated) {
        void* reserved = nullptr;
        // Reserving the range commits no memory but makes the addresses unavailable, so the loader
        // has to place the module elsewhere. The reservation is held until the module has been
        // unloaded.
        if (relocated) {
            reserved =
                VirtualAlloc(reinterpret_cast<void*>(preferred_.base), preferred_.size, MEM_RESERVE, PAGE_NOACCESS);
            if (reserved == nullptr)
                return "cannot reserve the preferred range (error " + std::to_string(GetLastError()) + ")";
        }
        std::string problem = loadUseUnload(cycle, served, relocated);
        // MEM_RELEASE gives back the whole reservation and demands a size of 0.
        if (reserved != nullptr) VirtualFree(reserved, 0, MEM_RELEASE);
        if (problem.empty()) {
            // A message box fails a cycle that otherwise went well; after another problem, the
            // earlier text is kept.
            std::vector<SeenMessage> seen = boxes_.messages();
            if (!seen.empty()) problem = "a message box: " + seen[0].text;
        }
        boxes_.clearMessages();
        return problem;
    }

private:
    std::string loadUseUnload(int cycle, bool served, bool relocated) {
        HMODULE module = LoadLibraryA(options_.plugin.c_str());
        if (module == nullptr) return "cannot load the module (error " + std::to_string(GetLastError()) + ")";
        const auto base = reinterpret_cast<uintptr_t>(module);
        std::string problem;
        if (relocated) {
            // Finding the module here means the reservation had no effect and the cycle would not
            // test relocation.
            if (base == preferred_.base) problem = "loaded at its preferred base although that was reserved";
            std::printf("unload cycle %d loaded at 0x%08lx, preferred 0x%08lx\n", cycle,
                        static_cast<unsigned long>(base), static_cast<unsigned long>(preferred_.base));
        }
        auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "xCompileEntry")));
        if (problem.empty() && entry == nullptr) problem = "no xCompileEntry";
        if (problem.empty()) problem = startup(entry);
        if (problem.empty() && served) problem = settingsDialog(entry);
        if (problem.empty() && served) problem = servedExport(entry, options_.client);
        pumpMessages();
        // FreeLibrary stands first in the condition so that it is called even when a problem is
        // already known.
        if (!FreeLibrary(module) && problem.empty()) problem = "FreeLibrary failed";
        // Uses the address the module was really loaded at, so a relocated cycle checks the right
        // range.
        if (problem.empty()) problem = leftBehind(name_, base, preferred_.size);
        return problem;
    }

    const UnloadCycleOptions& options_;
    const ImageRange preferred_;
    const std::string name_;
    WindowWatcher boxes_{true, true};
};

void printFootprint(const char* when, int cycle, int served) {
    std::printf("unload footprint %s cycles %d served %d %s\n", when, cycle, served,
                Footprint::measure().describe().c_str());
    std::fflush(stdout);
}

}  // namespace

// The parser writes into options by reference, so the object must live until the command line has
// been parsed.
void addUnloadCyclesCommand(CLI::App& app, UnloadCycleOptions& options) {
    CLI::App* sub =
        app.add_subcommand("unload-cycles",
                           "load and unload the plug-in again and again in one process (startup selector each time; "
                           "every tenth time also the settings dialog and an export served to a client process; one "
                           "load away from its preferred base); checks that each unload leaves no module behind and "
                           "prints what the process holds every hundred cycles");
    sub->add_option("PLUGIN", options.plugin, "the compile module (.prm)")->required()->type_name("");
    // At least 20 cycles keep the halfway cycle at 10 or later, so there is always one that
    // relocates.
    sub->add_option("--cycles", options.cycles, "cycles to run (2000)")->check(CLI::Range(20, 1000000))->type_name("N");
    sub->add_option("--warmup", options.warmupCycles, "cycles before the figures the end is compared with (100)")
        ->check(CLI::Range(1, 999999))
        ->type_name("N");
    sub->add_option("--client", options.client,
                    "tarnello-client.exe (default: the build's, " TARNELLO_CLIENT_FROM_HOST " from the host's folder)")
        ->type_name("PATH");
}

int runUnloadCycles(const UnloadCycleOptions& given) {
    UnloadCycleOptions options = given;
    if (options.warmupCycles >= options.cycles) {
        std::fprintf(stderr, "tarnello-host: unload-cycles: --warmup must be below --cycles\n");
        return 2;
    }
    if (options.client.empty()) options.client = besideThisProgram(TARNELLO_CLIENT_FROM_HOST);
    const ImageRange preferred = preferredRange(options.plugin);
    if (preferred.size == 0) {
        std::fprintf(stderr, "tarnello-host: %s is not a 32-bit PE image\n", options.plugin.c_str());
        return 1;
    }
    // Halfway, on a cycle that also serves.
    const int relocatedCycle = options.cycles / 2 / servedEvery * servedEvery;
    // Declared after options, and so destroyed before the object it refers to.
    auto cycles = std::make_unique<Cycles>(options, preferred);
    int served = 0;
    printFootprint("start", 0, served);
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        const bool serves = cycle % servedEvery == 0;
        // The relocated cycle is rounded down to a serving one: 50 cycles give 50 / 2 = 25, then
        // 25 / 10 * 10 = 20.
        const std::string problem = cycles->run(cycle, serves, cycle == relocatedCycle);
        if (!problem.empty()) {
            std::printf("unload cycle %d FAILED: %s\n", cycle, problem.c_str());
            std::printf("unload FAILED after %d cycles\n", cycle);
            std::fflush(stdout);
            return 1;
        }
        served += serves ? 1 : 0;
        // At most one line is printed for a cycle. With the default warm-up, cycle 100 prints
        // "warm-up" instead of "cycle". The served count already includes the cycle just finished.
        if (cycle == options.warmupCycles)
            printFootprint("warm-up", cycle, served);
        else if (cycle == options.cycles)
            printFootprint("end", cycle, served);
        else if (cycle % footprintEvery == 0)
            printFootprint("cycle", cycle, served);
    }
    std::printf("unload passed after %d cycles (%d served)\n", options.cycles, served);
    std::fflush(stdout);
    return 0;
}
