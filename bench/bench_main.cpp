// tarnello-bench.exe: the serving benchmarks under Wine. Each figure is a
// ratio of the plug-in's side to a baseline measured in the same run, the
// two interleaved in short bursts (interleave.h); the stand-in host, the
// bare servers and this client are separate processes. Figure 7 is the
// client's own work on each pulled frame, measured in this process.
//
//   tarnello-bench.exe [--quick] [--only FIGURES] [--rounds N] [--burst-ms MS] [--min-units N]
//                      [--host-options TEXT] [--out FILE]
//
// Prints one table row per figure and writes the table to FILE; --only 25
// runs figures 2 and 5 alone, --quick fewer rounds; --rounds, --burst-ms
// and --min-units change the interleaving; --host-options adds options to
// every command of the stand-in host. The programs are found beside this
// one in the build tree; the work files (settings blocks, process logs, the
// alternative's raw file) go to C:\bench.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_sides.h"
#include "interleave.h"
#include "pull_copy.h"
#include "wav_appends.h"

namespace {

constexpr int32_t connectTimeoutMs = 30000;
constexpr char lastFrame[] = " --last 999999";

struct Row {
    std::string figure;
    std::string unit;
    double measured = 0, baseline = 0, ratio = 0, low = 0, high = 0;
    double target = 0;  // 0: for information
    std::string error;
};

std::vector<Row> rows;
BurstPlan plan;

std::string directoryOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

void addRows(const std::string& figure, const std::string& unit, double unitScale, const Comparison& c,
             const std::vector<std::string>& baselineNames, const std::vector<double>& targets) {
    for (size_t b = 1; b < c.rates.size() || (!c.ok && b == 1); ++b) {
        Row row;
        row.figure = figure + (baselineNames.size() > 1 ? baselineNames[b - 1] : "");
        row.unit = unit;
        row.target = b - 1 < targets.size() ? targets[b - 1] : 0;
        if (!c.ok) {
            row.error = c.error;
        } else {
            row.measured = c.rates[0].unitsPerSecond * unitScale;
            row.baseline = c.rates[b].unitsPerSecond * unitScale;
            row.ratio = c.median[b];
            row.low = c.lowBound[b];
            row.high = c.highBound[b];
        }
        rows.push_back(row);
        const Row& r = rows.back();
        if (r.error.empty())
            std::printf("  %-58s %.3f\n", r.figure.c_str(), r.ratio);
        else
            std::printf("  %-58s FAILED: %s\n", r.figure.c_str(), r.error.c_str());
        std::fflush(stdout);
    }
}

Comparison failed(const std::string& why) {
    Comparison c;
    c.error = why;
    return c;
}

// Connects every side, then measures; side 0 is the plug-in's.
Comparison measure(Fleet& fleet, const std::vector<std::pair<ChannelSide*, std::string>>& channels,
                   const std::vector<Side*>& extra = {}) {
    if (!fleet.ok()) return failed("a process did not start");
    std::vector<Side*> sides;
    for (auto& [side, name] : channels) {
        if (!side->connect(name, connectTimeoutMs)) return failed(side->failure());
        sides.push_back(side);
    }
    sides.insert(sides.end(), extra.begin(), extra.end());
    return compareInterleaved(sides, plan);
}

std::string sizeText(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
std::string sizeOptions(int32_t w, int32_t h) {
    return "--width " + std::to_string(w) + " --height " + std::to_string(h) + lastFrame;
}

void videoThroughput(const BenchTools& tools, int32_t w, int32_t h, bool ownBuffer) {
    Fleet fleet(tools);
    std::string options = sizeOptions(w, h) + (ownBuffer ? " --own-buffer" : "");
    std::string tag = (ownBuffer ? "own" : "inplace") + sizeText(w, h);
    std::string served = fleet.host("video-" + tag, options, Saving::none);
    std::string bare = fleet.bare("bare-video-" + tag, options);
    VideoRequests a(w * h * 4), b(w * h * 4);
    Comparison c = measure(fleet, {{&a, served}, {&b, bare}});
    addRows(std::string(ownBuffer ? "2" : "1") + " video " + sizeText(w, h) +
                (ownBuffer ? ", host's own buffer (+1 copy in baseline)" : ", rendered into the payload"),
            "frames/s", 1, c, {""}, {0.95});
}

// The method on itself: a bare server measured against another, for the
// noise and any bias of the interleaving (a ratio of 1 expected).
void calibration(const BenchTools& tools, int32_t w, int32_t h) {
    Fleet fleet(tools);
    std::string options = sizeOptions(w, h);
    std::string first = fleet.bare("bare-check-a-" + sizeText(w, h), options);
    std::string second = fleet.bare("bare-check-b-" + sizeText(w, h), options);
    VideoRequests a(w * h * 4), b(w * h * 4);
    Comparison c = measure(fleet, {{&a, first}, {&b, second}});
    addRows("0 method check: bare server vs bare server, video " + sizeText(w, h), "frames/s", 1, c, {""}, {0});
}

void requestRate(const BenchTools& tools) {
    Fleet fleet(tools);
    std::string options = sizeOptions(16, 16);
    std::string served = fleet.host("requests16", options, Saving::none);
    std::string msgWait = fleet.bare("bare-requests-msgwait", options + " --wait msg");
    std::string hidden = fleet.bare("bare-requests-hidden", options + " --wait msg --hidden-window");
    std::string single = fleet.bare("bare-requests-single", options + " --wait single");
    VideoRequests a(16 * 16 * 4), b(16 * 16 * 4), c(16 * 16 * 4), d(16 * 16 * 4);
    Comparison result = measure(fleet, {{&a, served}, {&b, msgWait}, {&c, hidden}, {&d, single}});
    addRows("3 requests 16x16 ", "requests/s", 1, result,
            {"vs bare MsgWait, window shown", "vs bare MsgWait, window hidden (info)",
             "vs bare WaitForSingleObject (info)"},
            {0.9, 0, 0});
}

void logging(const BenchTools& tools) {
    // Old logs would only make the log's warning box come up.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("C:\\LogFile*.log", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do DeleteFileA((std::string("C:\\") + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    Fleet fleet(tools);
    std::string options = sizeOptions(1920, 1080);
    std::string on = fleet.host("log-on", options, Saving::log);
    std::string off = fleet.host("log-off", options, Saving::none);
    VideoRequests a(1920 * 1080 * 4), b(1920 * 1080 * 4);
    Comparison c = measure(fleet, {{&a, on}, {&b, off}});
    addRows("4 logging on (checksum + line per frame) vs off, 1920x1080", "frames/s", 1, c, {""}, {0.5});
}

constexpr int32_t bytesPerSample = 4;  // 48 kHz stereo 16-bit
constexpr int32_t samplesPerFrame = 1920;
constexpr int32_t windowBlocks = 26;

void audioForward(const BenchTools& tools, int32_t count) {
    Fleet fleet(tools);
    std::string options = sizeOptions(720, 576);
    std::string tag = std::to_string(count);
    std::string served = fleet.host("audio-" + tag, options, Saving::none);
    std::string bare = fleet.bare("bare-audio-" + tag, options);
    AudioRequests a(count, bytesPerSample, true), b(count, bytesPerSample, true);
    Comparison c = measure(fleet, {{&a, served}, {&b, bare}});
    addRows("5 audio " + tag + "-sample requests, moving forward", "samples/s", count, c, {""}, {0});
}

void audioInWindow(const BenchTools& tools) {
    struct Case {
        const char* text;
        int32_t first, count;
    };
    const Case cases[] = {
        {"1000 samples in the oldest block", 0, 1000},
        {"1000 samples in the newest block", (windowBlocks - 1) * samplesPerFrame, 1000},
        {"1 frame (1920 samples)", 0, samplesPerFrame},
        {"25 frames (48000 samples, the whole window)", 0, (windowBlocks - 1) * samplesPerFrame},
    };
    Fleet fleet(tools);
    std::string options = sizeOptions(720, 576);
    std::string served = fleet.host("audio-window", options, Saving::none);
    std::string bare = fleet.bare("bare-audio-window", options);
    for (const Case& k : cases) {
        AudioRequests a(k.count, bytesPerSample, false, k.first, samplesPerFrame, windowBlocks);
        AudioRequests b(k.count, bytesPerSample, false, k.first, samplesPerFrame, windowBlocks);
        Comparison c = measure(fleet, {{&a, served}, {&b, bare}});
        addRows(std::string("5 audio inside the window: ") + k.text, "samples/s", k.count, c, {""}, {0});
    }
}

void alternative(const BenchTools& tools, int32_t w, int32_t h) {
    Fleet fleet(tools);
    std::string served = fleet.host("alt-" + sizeText(w, h), sizeOptions(w, h), Saving::none);
    VideoRequests a(w * h * 4);
    FileRoundTrip file(w, h, tools.work + "\\alternative-" + sizeText(w, h) + ".raw");
    Comparison c = measure(fleet, {{&a, served}}, {&file});
    addRows("6 served vs raw file written and read back, " + sizeText(w, h), "frames/s", 1, c, {""}, {0});
}

// The client's filler test on each pulled frame, against the copy of the
// frame it makes anyway: on a rendered frame it stops at the first byte; a
// filler frame (the pull stops at it) is read through.
void fillerCheck(int32_t w, int32_t h) {
    PullCopy checked(w, h, PullCopy::Frame::rendered, true);
    PullCopy copied(w, h, PullCopy::Frame::rendered, false);
    addRows("7 pull's copy + filler test vs copy alone, rendered " + sizeText(w, h), "frames/s", 1,
            compareInterleaved({&checked, &copied}, plan), {""}, {0.95});
    PullCopy fillerChecked(w, h, PullCopy::Frame::filler, true);
    PullCopy fillerCopied(w, h, PullCopy::Frame::filler, false);
    addRows("7 the same for a filler frame (read through), " + sizeText(w, h), "frames/s", 1,
            compareInterleaved({&fillerChecked, &fillerCopied}, plan), {""}, {0});
}

// Serving with the audio saved to the WAV file (a block read from the host
// and appended for every frame, the header brought up to date every
// second) against serving alone.
void wavSaving(const BenchTools& tools, int32_t w, int32_t h) {
    Fleet fleet(tools);
    std::string options = sizeOptions(w, h);
    std::string on = fleet.host("wav-on-" + sizeText(w, h), options, Saving::wav);
    std::string off = fleet.host("wav-off-" + sizeText(w, h), options, Saving::none);
    VideoRequests a(w * h * 4), b(w * h * 4);
    Comparison c = measure(fleet, {{&a, on}, {&b, off}});
    addRows("8 WAV saving on vs off, video " + sizeText(w, h), "frames/s", 1, c, {""}, {0});
}

// What keeping the header up to date costs: each writer's appends of one
// frame's audio against plain appends to a file.
void wavHeaderUpdates(const BenchTools& tools) {
    const std::pair<WavAppends::Writer, const char*> writers[] = {
        {WavAppends::Writer::plugin, "plug-in's WavWriter"},
        {WavAppends::Writer::client, "client's --wav output"},
    };
    for (const auto& [writer, name] : writers) {
        WavAppends measured(writer, tools.work + "\\updated.wav");
        WavAppends plain(WavAppends::Writer::plainFile, tools.work + "\\plain.wav");
        addRows(std::string("9 ") + name + " (header every second) vs plain fwrite, 1920-sample blocks", "blocks/s", 1,
                compareInterleaved({&measured, &plain}, plan), {""}, {0});
    }
}

std::string table() {
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "%-64s %12s %12s %-10s %6s  %-13s %s\n", "figure", "measured", "baseline", "unit",
                  "ratio", "95% of median", "target");
    text += line;
    for (const Row& r : rows) {
        if (!r.error.empty()) {
            std::snprintf(line, sizeof line, "%-64s FAILED: %s\n", r.figure.c_str(), r.error.c_str());
        } else {
            char target[32] = "info";
            if (r.target > 0)
                std::snprintf(target, sizeof target, ">= %.2f %s", r.target, r.ratio >= r.target ? "met" : "MISSED");
            std::snprintf(line, sizeof line, "%-64s %12.1f %12.1f %-10s %6.3f  %.3f-%.3f   %s\n", r.figure.c_str(),
                          r.measured, r.baseline, r.unit.c_str(), r.ratio, r.low, r.high, target);
        }
        text += line;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, only, hostOptions;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            plan.rounds = 8;
            plan.warmupSeconds = 0.1;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            plan.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--burst-ms") == 0 && i + 1 < argc) {
            plan.burstSeconds = std::max(1, std::atoi(argv[++i])) / 1000.0;
        } else if (std::strcmp(argv[i], "--min-units") == 0 && i + 1 < argc) {
            plan.minUnitsPerBurst = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--host-options") == 0 && i + 1 < argc) {
            hostOptions = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fputs(
                "usage: tarnello-bench.exe [--quick] [--only FIGURES] [--rounds N] [--burst-ms MS]\n"
                "                         [--min-units N] [--host-options TEXT] [--out FILE]\n",
                stderr);
            return 2;
        }
    }
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string benchDir = directoryOf(self);
    const std::string buildDir = directoryOf(benchDir);
    BenchTools tools{buildDir + "\\testing\\tarnello-host.exe", buildDir + "\\CM-Tarnello.prm",
                     benchDir + "\\bench-bare-server.exe", "C:\\bench", hostOptions};
    CreateDirectoryA(tools.work.c_str(), nullptr);
    if (!writeSettingsBlocks(tools)) {
        std::fprintf(stderr, "tarnello-bench: cannot write the settings blocks with %s\n", tools.host.c_str());
        return 1;
    }
    std::printf("%d rounds per figure, bursts of about %.0f ms and at least %d units\n", plan.rounds,
                plan.burstSeconds * 1000, plan.minUnitsPerBurst);
    const std::pair<const char*, std::function<void()>> figures[] = {
        {"0", [&] { calibration(tools, 1920, 1080); }},
        {"0", [&] { calibration(tools, 16, 16); }},
        {"1", [&] { videoThroughput(tools, 720, 576, false); }},
        {"1", [&] { videoThroughput(tools, 1920, 1080, false); }},
        {"2", [&] { videoThroughput(tools, 720, 576, true); }},
        {"2", [&] { videoThroughput(tools, 1920, 1080, true); }},
        {"3", [&] { requestRate(tools); }},
        {"4", [&] { logging(tools); }},
        {"5", [&] { audioForward(tools, samplesPerFrame); }},
        {"5", [&] { audioForward(tools, 1000); }},
        {"5", [&] { audioInWindow(tools); }},
        {"6", [&] { alternative(tools, 720, 576); }},
        {"6", [&] { alternative(tools, 1920, 1080); }},
        {"7", [&] { fillerCheck(1920, 1080); }},
        {"8", [&] { wavSaving(tools, 720, 576); }},
        {"8", [&] { wavSaving(tools, 16, 16); }},
        {"9", [&] { wavHeaderUpdates(tools); }},
    };
    for (const auto& [number, run] : figures)
        if (only.empty() || only.find(number) != std::string::npos) run();

    std::string text = table();
    std::fputs(text.c_str(), stdout);
    if (!out.empty()) {
        std::FILE* f = std::fopen(out.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "tarnello-bench: cannot write %s\n", out.c_str());
            return 1;
        }
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    for (const Row& r : rows)
        if (!r.error.empty()) return 1;
    return 0;
}
