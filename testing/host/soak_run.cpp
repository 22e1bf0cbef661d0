/*
 * Runs a fixed cycle of export and settings calls through one loaded plug-in and prints the
 * process's footprint after each cycle. Soak::run() takes one scenario: the call is made on this
 * thread, for an export with a SoakDriver working from a second thread, and then the result,
 * leftover messages and message boxes are judged. The first problem found is the one printed, and
 * it ends the soak. The gate, the message box watcher and the list of earlier log files are shared
 * by all calls, so run() clears up after each one.
 */
#include "host/soak_run.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "host/host_footprint.h"
#include "host/host_timeline.h"
#include "drivers/settings_script.h"
#include "host/soak_scenarios.h"
#include "drivers/window_watcher.h"

namespace {

constexpr int32_t compileDone = 3;

TimelineOptions soakTimeline(const std::string& name, RenderGate& gate) {
    TimelineOptions t;
    t.width = SoakTimeline::width;
    t.height = SoakTimeline::height;
    t.rate = SoakTimeline::rate;
    t.first = 0;
    t.last = SoakTimeline::lastFrame;
    t.audioRate = SoakTimeline::audioRate;
    t.output = "C:\\Exports\\Soak-" + name + ".avi";
    // The hook holds the gate by reference, so the gate must outlive the timeline. It runs for
    // each host call reported and returns at once unless the gate is armed for that kind and
    // value.
    t.onCall = [&gate](const char* kind, int32_t value) { gate.hold(kind, value); };
    return t;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return text;
}

// The block the host keeps for the scenario, written by the settings code
// the plug-in itself uses.
std::vector<unsigned char> settingsBlock(HostTimeline& host, const SoakScenario& scenario, const std::string& wavPath) {
    CompileSettings& s = compileSettings();
    s.setDefaults();
    s.createScript = 0;
    s.timeoutEnabled = 0;
    std::memset(s.wavPath, 0, sizeof s.wavPath);
    // One byte less than the field, which was zeroed above, so a path that is too long is cut but
    // still ends in a zero.
    std::strncpy(s.wavPath, wavPath.c_str(), sizeof s.wavPath - 1);
    // Comes after the common values, so a scenario can override any of them.
    scenario.configure(s);
    std::vector<unsigned char> block(sizeof(StoredSettings), 0);
    SetupRecord setup{block.data()};
    saveSettings(host.callbacks(), setup);
    return block;
}

// The editor's own message loop between exports.
bool pumpHostMessages() {
    MSG message;
    bool quit = false;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The loop goes on after a WM_QUIT so that the queue is empty for the next call, and only
        // the return value tells of it.
        if (message.message == WM_QUIT) quit = true;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return !quit;
}

std::set<std::string> logFiles() {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("c:\\LogFile*.log", &found);
    // No match also ends here, giving an empty set.
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.insert(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The WAV file's RIFF and data sizes against its length (and the length
// against the expected one).
std::string wavProblem(const std::string& path, int64_t expected) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "no WAV file";
    unsigned char header[44] = {};
    size_t got = std::fread(header, 1, sizeof header, f);
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fclose(f);
    auto word = [&](int at) {
        // Little-endian: the bytes 10 27 00 00 (hex) give 10000. The top byte is shifted as
        // unsigned, so a size of 2 GB or more does not turn negative.
        return static_cast<int64_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                    static_cast<uint32_t>(header[at + 3]) << 24);
    };
    // The RIFF size leaves out its own 8-byte header and the data size the whole 44-byte header: a
    // file of 1044 bytes must say 1036 and 1000.
    if (got != sizeof header || word(4) != length - 8 || word(40) != length - 44) {
        return "WAV sizes do not match its length " + std::to_string(length);
    }
    // A negative expected length means that only the sizes inside the file are checked.
    if (expected >= 0 && length != expected) {
        return "WAV file of " + std::to_string(length) + " bytes, not " + std::to_string(expected);
    }
    return "";
}

// The message boxes of a call against those expected, in order; empty when they match.
std::string unexpectedMessages(const std::vector<SeenMessage>& seen, const std::vector<std::string>& expected) {
    bool same = seen.size() == expected.size();
    // Indexing expected is within bounds because the loop runs only while the two sizes are equal.
    for (size_t i = 0; same && i < seen.size(); ++i) same = seen[i].text == expected[i];
    if (same) return "";
    std::string problem = std::to_string(seen.size()) + " message boxes, not " + std::to_string(expected.size());
    if (!seen.empty()) problem += ", the first: " + seen[0].text;
    return problem;
}

class Soak {
public:
    Soak(CompileEntry entry, const SoakOptions& options, WindowWatcher& boxes)
        : entry_(entry), options_(options), boxes_(boxes) {}

    // One call of the cycle; false (with the reason printed) when it went wrong.
    bool run(const SoakScenario& scenario) {
        ++calls_;
        // A scenario with a drive function is an export; one without is a settings call.
        std::string problem = scenario.drive != nullptr ? exportCall(scenario) : settingsCall(scenario);
        if (problem.empty() && !pumpHostMessages()) problem = "a WM_QUIT was left for the host";
        std::vector<SeenMessage> seen = boxes_.messages();
        // Cleared even after a problem, so that no box is counted against the next call.
        boxes_.clearMessages();
        if (problem.empty()) problem = unexpectedMessages(seen, scenario.messages);
        for (const std::string& name : logFiles()) {
            // Only log files that were not there when the soak began are deleted; those found at
            // the start stay.
            if (logsBefore_.count(name) == 0) DeleteFileA(("c:\\" + name).c_str());
        }
        std::printf("soak call %d %s %s\n", calls_, scenario.name, problem.empty() ? "ok" : problem.c_str());
        // Flushed per call, so that the last line is not lost in a buffer if the process dies in
        // the next one.
        std::fflush(stdout);
        return problem.empty();
    }
    int calls() const { return calls_; }
    int exports() const { return exports_; }

private:
    // Makes the compile call on this thread while the driver thread plays the session. host, block
    // and driver are all declared before the thread starts, and the join comes before any of them
    // goes away.
    std::string exportCall(const SoakScenario& scenario) {
        ++exports_;
        HostTimeline host(soakTimeline(scenario.name, gate_));
        const std::string wavPath = options_.dir + "\\soak.wav";
        // Removed first, so that a WAV file found afterwards was written by this call.
        DeleteFileA(wavPath.c_str());
        std::vector<unsigned char> block;
        if (scenario.configure != nullptr) block = settingsBlock(host, scenario, wavPath);
        host.record().settingsBlock = block.empty() ? nullptr : block.data();
        // The same file name as in the timeline's output, in lower case: for a scenario "Abc" the
        // output ends in Soak-Abc.avi and this is soak-abc.avi. The two must be changed together.
        const std::string channelBase = lowered("soak-" + std::string(scenario.name) + ".avi");

        SoakDriver driver(GetCurrentThreadId(), options_.client, gate_);
        volatile LONG returned = 0;
        // awaitTheCall() wraps the scenario, so even after a failed step something keeps closing
        // windows until the call below returns.
        std::thread user([&] { driver.awaitTheCall(returned, scenario.drive(driver, channelBase)); });
        int32_t result = entry_(8, &host.callbacks(), &host.record(), 0);
        // Lets the driver thread out of its waiting loops; without it the join would never finish.
        InterlockedExchange(&returned, 1);
        user.join();
        gate_.disarm();
        // Read only after the join, since the driver thread writes the failure text without a
        // lock. It comes before the result because it tells more about what went wrong.
        if (driver.failed()) return driver.failure();
        if (result != compileDone) return "compile returned " + std::to_string(result);
        if (scenario.wavBytes != 0) {
            std::string problem = wavProblem(wavPath, scenario.wavBytes);
            if (!problem.empty()) return problem;
        }
        return "";
    }

    std::string settingsCall(const SoakScenario& scenario) {
        HostTimeline host(soakTimeline(scenario.name, gate_));
        std::vector<unsigned char> block;
        if (scenario.configure != nullptr) block = settingsBlock(host, scenario, options_.dir + "\\soak.wav");
        SetupRecord setup{block.empty() ? nullptr : block.data()};
        int32_t result;
        bool scripted;
        {
            // The script lives only around the call. Its outcome is read before the scope ends and
            // judged after the return value.
            SettingsScript script(scenario.dialog);
            result = entry_(5, &host.callbacks(), &setup, 0);
            scripted = script.ok();
        }
        if (result != 0) return "settings returned " + std::to_string(result);
        if (!scripted) return "the settings dialog did not take its actions";
        // Without a block to start from, the plug-in must have supplied one; with one, the pointer
        // must still be the host's own.
        if (block.empty() ? setup.settingsBlock == nullptr : setup.settingsBlock != block.data()) {
            return "the settings block was not kept where the host holds it";
        }
        return "";
    }

    CompileEntry entry_;
    // A reference: it points at runSoak()'s local copy, which outlives this object.
    const SoakOptions& options_;
    WindowWatcher& boxes_;
    RenderGate gate_;
    // Listed once, when the soak is built and before its first call.
    const std::set<std::string> logsBefore_ = logFiles();
    int calls_ = 0;
    int exports_ = 0;
};

void printFootprint(const char* when, const Soak& soak) {
    std::printf("soak footprint %s calls %d exports %d %s\n", when, soak.calls(), soak.exports(),
                Footprint::measure().describe().c_str());
    std::fflush(stdout);
}

}  // namespace

std::string besideThisProgram(const char* relative) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    // Keeps the final backslash: C:\tools\host.exe becomes C:\tools\. Without any backslash the
    // whole text is erased and relative is returned alone.
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + relative;
}

int runSoak(CompileEntry entry, const SoakOptions& given, WindowWatcher& boxes) {
    SoakOptions options = given;
    // The warm-up must end before the last cycle, or there would be no later figure to compare
    // with it.
    if (options.warmupCycles < 1 || options.warmupCycles >= options.cycles) {
        std::fprintf(stderr, "tarnello-host: soak: --warmup must be below --cycles\n");
        return 2;
    }
    if (options.client.empty()) options.client = besideThisProgram(TARNELLO_CLIENT_FROM_HOST);
    // The folder and those above it.
    for (size_t at = options.dir.find('\\', 3); at != std::string::npos; at = options.dir.find('\\', at + 1)) {
        CreateDirectoryA(options.dir.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryA(options.dir.c_str(), nullptr);
    Soak soak(entry, options, boxes);
    bool failed = false;
    printFootprint("start", soak);
    for (int cycle = 1; cycle <= options.cycles && !failed; ++cycle) {
        for (const SoakScenario& scenario : soakCycle()) {
            failed = !soak.run(scenario);
            if (failed) break;
        }
        if (!failed) {
            // With 20 cycles and 2 of warm-up, cycle 2 prints "warm-up", cycle 20 "end" and the
            // other 18 "cycle". A failed cycle prints no footprint.
            printFootprint(cycle == options.warmupCycles ? "warm-up" : cycle == options.cycles ? "end" : "cycle", soak);
        }
    }
    std::printf("soak %s after %d calls (%d exports)\n", failed ? "FAILED" : "passed", soak.calls(), soak.exports());
    std::fflush(stdout);
    return failed ? 1 : 0;
}
