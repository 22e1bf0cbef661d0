// tarnello-host.exe: the stand-in host. Loads a compile module by path,
// checks its PiPL and export, and plays the host's part of every selector
// over a synthetic timeline. See --help.
#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host_timeline.h"
#include "pipl_reader.h"
#include "simulated_clock.h"
#include "soak_run.h"
#include "settings/compile_settings.h"
#include "settings_script.h"
#include "window_watcher.h"

namespace {

using EntryFn = int32_t(TARNELLO_CALL*)(uint32_t, HostCallbacks*, void*, int32_t);

const char usage[] =
    "usage: tarnello-host.exe COMMAND PLUGIN.prm [options]\n"
    "\n"
    "commands:\n"
    "  check      decode the PiPL, check the export, call selectors 0, 2, 3 (index 0 and 1), 4\n"
    "  settings   run the settings dialog (selector 5) on the block file --block, keep the result\n"
    "             --set KEY=VALUE   type into or click a control, as a user would (repeatable):\n"
    "                 timeout=TEXT split=TEXT wavpath=TEXT   edit texts, taken as typed\n"
    "                 audio=safe (autosmart, autosafe are disabled in the dialog)\n"
    "                 log= timeouton= script= splitsource= wav= random= benchmark= 0|1\n"
    "             --press OK|Cancel|Close   press a button or close the window (repeatable)\n"
    "             actions run in order when the dialog appears; each press prints whether the\n"
    "             dialog stayed open; a dialog left open waits for a person; an error presses Cancel\n"
    "  compile    run an export (selector 8) over the synthetic timeline; a serving export\n"
    "             lasts until \"Stop serving\" is pressed in its status window (or its idle\n"
    "             time-out ends it): tests find the window by caption and process and post\n"
    "             BM_CLICK to the button (tests/win/support/serving_client.h)\n"
    "  make-block FILE [key=value ...]   write a settings block with the defaults changed\n"
    "             keys: audiomode timeout split log wav script splitsource random benchmark wavpath\n"
    "  show-block FILE                   print a settings block\n"
    "\n"
    "options of compile (and of check for the record):\n"
    "  --block FILE          settings block kept by the host (123 bytes); absent = none\n"
    "  --width N --height N  frame size (720x576)\n"
    "  --rate N --scale N    timebase (25/1)\n"
    "  --first N --last N    export range, inclusive (0..249)\n"
    "  --output PATH         output file name in the record (C:\\Exports\\Clip.avi)\n"
    "  --audio-rate N --bits N --channels N   audio format (48000, 16, 2)\n"
    "  --no-video --no-audio streams not exported\n"
    "  --stride N            row stride the host reports (width*4); wider rows use the host's buffer\n"
    "  --own-buffer          render into the host's own frame instead of the plug-in's\n"
    "  --own-audio-buffer    deliver audio from the host's own block\n"
    "  --max-audio-block N   largest audio block to report\n"
    "  --audio-extra N       deliver N bytes more per block than the block holds\n"
    "  --audio-zero          report 0 bytes for every block\n"
    "  --frame-delay MS --block-delay MS   render time per frame and per block\n"
    "  --simulated-clock     the plug-in's wall clock (_ftime) moves only by the render times,\n"
    "                        which then take no real time: measured speeds come out exact\n"
    "  --pause-at KIND:N     before answering video or audio call N, print \"host paused at KIND N\"\n"
    "                        and wait for Enter (repeatable)\n"
    "  --locale NAME         set the C run-time's locale (setlocale) before the compile\n"
    "  --alloc-fails         allocateMemory returns null\n"
    "  --call-log FILE       one line per callback: video N, audio N, maxaudio N, alloc N\n"
    "  --keep-boxes          leave message boxes for a person (default: answer OK and print them)\n";

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

struct Arguments {
    TimelineOptions timeline;
    std::string block;
    std::vector<SettingsScript::Action> dialogActions;  // settings: --set and --press in order
    bool keepBoxes = false;
    std::string locale;
    bool ok = true;
};

Arguments parse(int argc, char** argv, int from) {
    Arguments a;
    TimelineOptions& t = a.timeline;
    for (int i = from; i < argc; ++i) {
        std::string o = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tarnello-host: %s needs a value\n", o.c_str());
                a.ok = false;
                return "0";
            }
            return argv[++i];
        };
        auto number = [&]() { return static_cast<int32_t>(std::strtol(next(), nullptr, 10)); };
        if (o == "--block") a.block = next();
        else if (o == "--width") t.width = number();
        else if (o == "--height") t.height = number();
        else if (o == "--rate") t.rate = number();
        else if (o == "--scale") t.scale = number();
        else if (o == "--first") t.first = number();
        else if (o == "--last") t.last = number();
        else if (o == "--output") t.output = next();
        else if (o == "--audio-rate") t.audioRate = number();
        else if (o == "--bits") t.bits = number();
        else if (o == "--channels") t.channels = number();
        else if (o == "--no-video") t.video = false;
        else if (o == "--no-audio") t.audio = false;
        else if (o == "--stride") t.stride = number();
        else if (o == "--own-buffer") t.ownVideoBuffer = true;
        else if (o == "--own-audio-buffer") t.ownAudioBuffer = true;
        else if (o == "--max-audio-block") t.maxAudioBlock = number();
        else if (o == "--audio-extra") t.audioExtraBytes = number();
        else if (o == "--audio-zero") t.audioZeroBytes = true;
        else if (o == "--frame-delay") t.frameDelayMs = number();
        else if (o == "--block-delay") t.blockDelayMs = number();
        else if (o == "--simulated-clock") t.simulatedClock = true;
        else if (o == "--pause-at") {
            std::string at = next();
            size_t colon = at.find(':');
            if (colon == std::string::npos) a.ok = false;
            else t.pauses.push_back(at.substr(0, colon) + " " + at.substr(colon + 1));
        }
        else if (o == "--locale") a.locale = next();
        else if (o == "--alloc-fails") t.allocFails = true;
        else if (o == "--call-log") t.callLog = next();
        else if (o == "--keep-boxes") a.keepBoxes = true;
        else if (o == "--set") a.dialogActions.emplace_back("set", next());
        else if (o == "--press") a.dialogActions.emplace_back("press", next());
        else {
            std::fprintf(stderr, "tarnello-host: unknown option %s\n", o.c_str());
            a.ok = false;
        }
    }
    return a;
}

std::string hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    char two[4];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

int check(HMODULE module, EntryFn entry, Arguments& args) {
    Pipl pipl = readPipl(module);
    std::printf("pipl bytes %u valid %d kind %s name \"%s\"\n", static_cast<unsigned>(pipl.bytes.size()),
                pipl.valid ? 1 : 0, pipl.kind.c_str(), pipl.name.c_str());
    std::printf("pipl hex %s\n", hex(pipl.bytes).c_str());
    for (const PiplProperty& p : pipl.properties) {
        std::printf("pipl property %s %s id %d length %u data %s\n", p.vendor.c_str(), p.key.c_str(), p.id,
                    static_cast<unsigned>(p.data.size()), hex(p.data).c_str());
    }
    HostTimeline host(args.timeline);
    std::vector<unsigned char> record(0x200, 0xAB);
    int32_t r = entry(0, &host.callbacks(), record.data(), 0);
    std::printf("selector 0 result %d name \"%s\"\n", r, reinterpret_cast<char*>(record.data() + 0x28));
    for (int32_t index : {0, 1}) {
        std::fill(record.begin(), record.end(), 0xAB);
        r = entry(2, &host.callbacks(), record.data(), index);
        std::printf("selector 2 index %d result %d\n", index, r);
        std::fill(record.begin(), record.end(), 0xAB);
        r = entry(3, &host.callbacks(), record.data(), index);
        std::printf("selector 3 index %d result %d\n", index, r);
    }
    std::vector<unsigned char> block = readFile(args.block);
    SetupRecord setup{block.size() == sizeof(StoredSettings) ? block.data() : nullptr};
    r = entry(4, &host.callbacks(), &setup, 0);
    std::printf("selector 4 result %d\n", r);
    return pipl.valid && pipl.kind == "CMPM" ? 0 : 1;
}

int settings(EntryFn entry, Arguments& args) {
    if (args.block.empty()) {
        std::fprintf(stderr, "tarnello-host: settings needs --block FILE\n");
        return 2;
    }
    HostTimeline host(args.timeline);
    std::vector<unsigned char> block = readFile(args.block);
    SetupRecord setup{block.size() == sizeof(StoredSettings) ? block.data() : nullptr};
    std::unique_ptr<SettingsScript> script;
    if (!args.dialogActions.empty()) script = std::make_unique<SettingsScript>(args.dialogActions);
    int32_t r = entry(5, &host.callbacks(), &setup, 0);
    std::printf("selector 5 result %d block %s\n", r, setup.settingsBlock != nullptr ? "kept" : "none");
    if (setup.settingsBlock != nullptr && !writeFile(args.block, setup.settingsBlock, sizeof(StoredSettings))) {
        std::fprintf(stderr, "tarnello-host: cannot write %s\n", args.block.c_str());
        return 1;
    }
    return script && !script->ok() ? 3 : 0;
}

int compile(EntryFn entry, Arguments& args) {
    HostTimeline host(args.timeline);
    std::vector<unsigned char> block = readFile(args.block);
    host.record().settingsBlock = block.size() == sizeof(StoredSettings) ? block.data() : nullptr;
    std::printf("compile serving %s frames %d..%d\n", host.record().outputPath, host.record().firstFrame,
                host.record().lastFrame);
    std::fflush(stdout);
    int32_t r = entry(8, &host.callbacks(), &host.record(), 0);
    std::printf("compile result %d video calls %d audio calls %d output \"%s\"\n", r, host.videoCalls,
                host.audioCalls, host.record().outputPath);
    // A WM_QUIT posted to this thread during the compile must still be here.
    MSG quit;
    if (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        std::printf("quit message left for the host, code %d\n", static_cast<int>(quit.wParam));
    }
    return 0;
}

bool setKey(CompileSettings& s, const std::string& key, const std::string& value) {
    int32_t n = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    auto flag = static_cast<uint8_t>(n);
    if (key == "audiomode") s.audioMode = n;
    else if (key == "timeout") s.timeoutSeconds = n;
    else if (key == "split") s.splitSeconds = n;
    else if (key == "timeouton") s.timeoutEnabled = flag;
    else if (key == "log") s.createLog = flag;
    else if (key == "wav") s.saveWav = flag;
    else if (key == "script") s.createScript = flag;
    else if (key == "splitsource") s.splitSource = flag;
    else if (key == "random") s.randomAccess = flag;
    else if (key == "benchmark") s.benchmark = flag;
    else if (key == "wavpath") {
        std::memset(s.wavPath, 0, sizeof s.wavPath);
        std::strncpy(s.wavPath, value.c_str(), sizeof s.wavPath - 1);
    } else return false;
    return true;
}

int makeBlock(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    CompileSettings s;
    s.setDefaults();
    for (int i = 3; i < argc; ++i) {
        std::string pair = argv[i];
        size_t eq = pair.find('=');
        if (eq == std::string::npos || !setKey(s, pair.substr(0, eq), pair.substr(eq + 1))) {
            std::fprintf(stderr, "tarnello-host: bad setting %s\n", pair.c_str());
            return 2;
        }
    }
    StoredSettings b{};
    b.audioMode = s.audioMode;
    b.timeoutSeconds = s.timeoutSeconds;
    b.splitSeconds = s.splitSeconds;
    b.timeoutEnabled = s.timeoutEnabled;
    b.createLog = s.createLog;
    b.createScript = s.createScript;
    b.splitSource = s.splitSource;
    b.saveWav = s.saveWav;
    b.randomAccess = s.randomAccess;
    b.benchmark = s.benchmark;
    std::memcpy(b.wavPath, s.wavPath, sizeof b.wavPath);
    b.checksum = s.settingsChecksum();
    return writeFile(argv[2], &b, sizeof b) ? 0 : 1;
}

int showBlock(const char* path) {
    std::vector<unsigned char> bytes = readFile(path);
    if (bytes.size() != sizeof(StoredSettings)) {
        std::fprintf(stderr, "tarnello-host: %s is not a settings block\n", path);
        return 1;
    }
    StoredSettings b;
    std::memcpy(&b, bytes.data(), sizeof b);
    b.wavPath[sizeof b.wavPath - 1] = '\0';
    std::printf("audiomode=%d timeout=%d split=%d timeouton=%d log=%d script=%d splitsource=%d wav=%d "
                "random=%d benchmark=%d wavpath=\"%s\" checksum=%d\n",
                b.audioMode, b.timeoutSeconds, b.splitSeconds, b.timeoutEnabled, b.createLog,
                b.createScript, b.splitSource, b.saveWav, b.randomAccess, b.benchmark, b.wavPath,
                b.checksum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Wine starts its desktop process at a process's first window and hands
    // it that process's standard error; when that is the pipe a test reads
    // the host through, the pipe stays open long after the host has ended.
    // The run-time library keeps its own copy of the handle, so stderr
    // still works.
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        std::fputs(soakUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "make-block") == 0) return makeBlock(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "show-block") == 0) return showBlock(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "soak") == 0) return runSoak({argv + 2, argv + argc});
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string command = argv[1];
    Arguments args = parse(argc, argv, 3);
    if (!args.ok) return 2;
    HMODULE module = LoadLibraryA(argv[2]);
    if (module == nullptr) {
        std::fprintf(stderr, "tarnello-host: cannot load %s (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    auto entry = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, "xCompileEntry")));
    std::printf("export xCompileEntry %s\n", entry != nullptr ? "found" : "missing");
    std::fflush(stdout);
    if (entry == nullptr) return 1;
    if (args.timeline.simulatedClock && !installSimulatedClock(module)) {
        std::fprintf(stderr, "tarnello-host: --simulated-clock: the plug-in does not import _ftime\n");
        return 1;
    }
    if (!args.locale.empty() && std::setlocale(LC_ALL, args.locale.c_str()) == nullptr) {
        std::fprintf(stderr, "tarnello-host: no locale %s\n", args.locale.c_str());
        return 1;
    }
    std::unique_ptr<WindowWatcher> watcher;
    if (!args.keepBoxes) watcher = std::make_unique<WindowWatcher>(true, true);
    int result = 2;
    if (command == "check") result = check(module, entry, args);
    else if (command == "settings") result = settings(entry, args);
    else if (command == "compile") result = compile(entry, args);
    else std::fprintf(stderr, "tarnello-host: unknown command %s\n", command.c_str());
    std::fflush(stdout);
    watcher.reset();
    FreeLibrary(module);
    return result;
}
