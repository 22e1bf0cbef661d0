// tarnello-host.exe: the stand-in host. Loads a compile module by path,
// checks its PiPL and export, and plays the host's part of every selector
// over a synthetic timeline. See --help (and COMMAND --help).
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/host_timeline.h"
#include "host_api/selectors.h"
#include "drivers/pipl_reader.h"
#include "version.h"
#include "host/simulated_clock.h"
#include "host/soak_run.h"
#include "host/status_text_log.h"
#include "host/unload_cycles.h"
#include "settings/compile_settings.h"
#include "drivers/settings_script.h"
#include "drivers/window_watcher.h"

namespace {

using EntryFn = int32_t(TARNELLO_CALL*)(uint32_t, HostCallbacks*, void*, int32_t);

// A file that cannot be opened reads as an empty vector, just like an empty file. Callers compare
// the size with sizeof(StoredSettings), so both cases count as no block.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the expression so that the file is closed after a short write too. Its
    // own result counts because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

// parseArguments binds its options to these fields by reference, so the object must outlive the
// parse. Fields that belong to other commands keep their defaults.
struct Arguments {
    std::string command;
    std::string plugin;              // check, settings, compile: the module's path
    std::string file;                // make-block, show-block
    std::vector<std::string> pairs;  // make-block: key=value
    TimelineOptions timeline;
    std::string block;
    std::vector<SettingsScript::Action> dialogActions;  // settings: --set and --press in order
    // When set, main starts no WindowWatcher, so compile has no recorded messages to count and
    // cannot end with exit code 4.
    bool keepBoxes = false;
    std::string locale;
    SoakOptions soak;
    UnloadCycleOptions unload;
    std::string textLog;
    std::vector<StatusTextLog::MouseAt> mouseAt;
    std::vector<StatusTextLog::MouseAt> dieAtText;
};

const char settingsKeys[] = "keys: audiomode timeout split log wav script splitsource random benchmark wavpath";

// KIND:N with one of the kinds given; N a number.
CLI::Validator callAt(std::vector<std::string> kinds) {
    // A CLI11 validator accepts with an empty string and refuses with the error text. The kinds
    // are captured by value because the validator outlives this call.
    return CLI::Validator(
        [kinds](std::string& text) {
            const size_t colon = text.find(':');
            if (colon != std::string::npos && CLI::Number(text.substr(colon + 1)).empty()) {
                for (const std::string& kind : kinds) {
                    // The whole kind is compared with the text before the colon: "video:12"
                    // matches video over its first 5 characters, while "vid:12" does not.
                    if (text.compare(0, colon, kind) == 0) return std::string();
                }
            }
            std::string needs;
            // With the kinds video and audio, the refusal of "x" reads "needs video:N or audio:N,
            // not x".
            for (const std::string& kind : kinds) needs += (needs.empty() ? "" : " or ") + kind + ":N";
            return "needs " + needs + ", not " + text;
        },
        "");
}

// Adds a repeatable KIND:N option whose values go to calls as "KIND N".
void addCallOption(CLI::App* sub, const char* name, std::vector<std::string>& calls, std::vector<std::string> kinds,
                   const char* help) {
    // The callback keeps a reference to calls and runs during the parse, so the vector must still
    // exist then. TakeAll is needed because parseArguments makes TakeLast the default, which would
    // keep one value of a repeated option.
    sub->add_option_function<std::vector<std::string>>(
           name,
           [&calls](const std::vector<std::string>& at) {
               for (const std::string& one : at) {
                   // The check has already made sure of the colon, so find succeeds: "audio:3" is
                   // stored as "audio 3", the form of a --call-log line.
                   const size_t colon = one.find(':');
                   calls.push_back(one.substr(0, colon) + " " + one.substr(colon + 1));
               }
           },
           help)
        ->check(callAt(std::move(kinds)))
        ->type_name("KIND:N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Adds a repeatable ID=TEXT option of the status window's texts.
void addTextOption(CLI::App* sub, const char* name, std::vector<StatusTextLog::MouseAt>& texts, const char* help) {
    sub->add_option_function<std::vector<std::string>>(
           name,
           [&texts](const std::vector<std::string>& values) {
               for (const std::string& value : values) {
                   StatusTextLog::MouseAt at;
                   // The check below has refused any value that does not parse, so each value that
                   // arrives here adds an entry.
                   if (parseMouseAt(value, &at)) texts.push_back(at);
               }
           },
           help)
        ->check(CLI::Validator(
            [](std::string& value) {
                // Parsed only to see whether the form is right; the result is dropped and the
                // callback above parses the accepted value again.
                StatusTextLog::MouseAt at;
                return parseMouseAt(value, &at) ? std::string() : "needs ID=TEXT, not " + value;
            },
            ""))
        ->type_name("ID=TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The options of check, settings and compile.
void addExportOptions(CLI::App* sub, Arguments& a) {
    // The flag callbacks below capture t by reference and run after this function has returned.
    // That works because t names a.timeline itself; a local copy would be gone by then.
    TimelineOptions& t = a.timeline;
    // The largest frame takes 16384 * 16384 * 4 = 1073741824 bytes, which still fits a signed
    // 32-bit number. Whether the process can hold it is found out later, through HostTimeline's
    // failure().
    const CLI::Range size(1, 16384);
    const CLI::Range positive(1, INT32_MAX);
    // Any 32-bit number: checked, with no range shown in the help.
    const CLI::Validator any = CLI::Range(INT32_MIN, INT32_MAX).description("");
    const CLI::Range bytes(0, INT32_MAX);
    // At most ten minutes for one call.
    const CLI::Range delay(0, 600000);
    sub->add_option("--block", a.block, "settings block kept by the host (123 bytes); absent = none")
        ->type_name("FILE");
    sub->add_option("--width", t.width, "frame width (720)")->check(size)->type_name("N");
    sub->add_option("--height", t.height, "frame height (576)")->check(size)->type_name("N");
    sub->add_option("--rate", t.rate, "timebase rate (25)")->check(positive)->type_name("N");
    sub->add_option("--scale", t.scale, "timebase scale (1)")->check(positive)->type_name("N");
    sub->add_option("--first", t.first, "first frame of the export range, inclusive (0)")->check(any)->type_name("N");
    sub->add_option("--last", t.last, "last frame of the export range, inclusive (249)")->check(any)->type_name("N");
    sub->add_option("--output", t.output, "output file name in the record (C:\\Exports\\Clip.avi)")->type_name("PATH");
    sub->add_option("--audio-rate", t.audioRate, "audio sample rate (48000)")
        ->check(CLI::Range(1, 1000000))
        ->type_name("N");
    sub->add_option("--bits", t.bits, "bits per audio sample (16)")->check(CLI::IsMember({8, 16}))->type_name("N");
    sub->add_option("--channels", t.channels, "audio channels (2)")->check(CLI::Range(1, 2))->type_name("N");
    sub->add_flag_callback(
        "--no-video", [&t] { t.video = false; }, "video not exported");
    sub->add_flag_callback(
        "--no-audio", [&t] { t.audio = false; }, "audio not exported");
    sub->add_option("--stride", t.stride, "row stride the host reports (width*4); wider rows use the host's buffer")
        ->check(any)
        ->type_name("N");
    sub->add_flag("--own-buffer", t.ownVideoBuffer, "render into the host's own frame instead of the plug-in's");
    sub->add_flag("--own-audio-buffer", t.ownAudioBuffer, "deliver audio from the host's own block");
    sub->add_option("--max-audio-block", t.maxAudioBlock, "largest audio block to report")
        ->check(bytes)
        ->type_name("N");
    sub->add_option("--audio-extra", t.audioExtraBytes, "deliver N bytes more per block than the block holds")
        ->check(bytes)
        ->type_name("N");
    sub->add_flag("--audio-zero", t.audioZeroBytes, "report 0 bytes for every block");
    sub->add_flag("--silent-audio", t.silentAudio, "every audio sample 0 (a silent export)");
    sub->add_option("--frame-delay", t.frameDelayMs, "render time per frame (ms)")->check(delay)->type_name("MS");
    sub->add_option("--block-delay", t.blockDelayMs, "render time per audio block (ms)")->check(delay)->type_name("MS");
    sub->add_flag("--simulated-clock", t.simulatedClock,
                  "the plug-in's wall clock (_ftime) moves only by the render times, which then take no real "
                  "time: measured speeds come out exact");
    addCallOption(sub, "--pause-at", t.pauses, {"video", "audio"},
                  "before answering video or audio call N, print \"host paused at KIND N\" and wait for Enter "
                  "(repeatable)");
    addCallOption(sub, "--die-at", t.deaths, {"video", "audio", "call"},
                  "kill this process on purpose (TerminateProcess, exit code 99, as a crash or the task manager "
                  "ends it) at video or audio call N before it renders, or at call:N, the Nth callback of any "
                  "kind (the Nth line of --call-log); prints \"host dies at KIND N (call M)\" first "
                  "(repeatable)");
    sub->add_option("--flat-frame", t.flatFrames,
                    "render frame N as one flat colour, every pixel BGRA 0A 0A 0A FF (repeatable)")
        ->check(any)
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    sub->add_option("--locale", a.locale, "set the C run-time's locale (setlocale) before the compile")
        ->type_name("NAME");
    sub->add_flag("--alloc-fails", t.allocFails, "allocateMemory returns null");
    sub->add_option("--call-log", t.callLog, "one line per callback: video N, audio N, maxaudio N, alloc N")
        ->type_name("FILE");
    sub->add_option("--text-log", a.textLog, "one line per text the status window shows: TICKS ID TEXT")
        ->type_name("FILE");
    addTextOption(sub, "--mouse-at-text", a.mouseAt,
                  "when control ID shows TEXT, post a mouse movement to the status window at once "
                  "(repeatable; with --text-log)");
    addTextOption(sub, "--die-at-text", a.dieAtText,
                  "when control ID of the status window shows TEXT, kill this process on purpose as --die-at "
                  "does, e.g. \"1012=   249\" as the default export's segment 0 starts serving, before any "
                  "request (repeatable; with --text-log)");
    sub->add_flag("--keep-boxes", a.keepBoxes, "leave message boxes for a person (default: answer OK and print them)");
}

// The dialog's actions keep their order across --set and --press.
void addDialogActions(CLI::App* sub, Arguments& a) {
    for (const char* kind : {"set", "press"}) {
        const std::string name = std::string("--") + kind;
        // Both options append to the same list. trigger_on_parse runs the callback as soon as a
        // value is read, so "--set log=1 --press OK --set wav=1" yields set, press, set. Without
        // it the callbacks would run after parsing, one option at a time, and the order between
        // the two would be lost.
        sub->add_option_function<std::string>(
               name, [&a, kind](const std::string& value) { a.dialogActions.emplace_back(kind, value); },
               std::string(kind) == "set"
                   ? "type into or click a control, as a user would (repeatable): timeout=TEXT split=TEXT "
                     "wavpath=TEXT edit texts, taken as typed; audio=safe (autosmart, autosafe are disabled in "
                     "the dialog); log= timeouton= script= splitsource= wav= random= benchmark= 0|1"
                   : "press a button or close the window (repeatable)")
            ->type_name(std::string(kind) == "set" ? "KEY=VALUE" : "OK|Cancel|Close")
            ->trigger_on_parse();
    }
}

// The stand-in host's command line; 0 when it names a command to run,
// else the exit code (help shown, or the usage error printed).
int parseArguments(int argc, char** argv, Arguments& a) {
    CLI::App app(
        "The stand-in host: loads a compile module by path and plays the host's part of its "
        "selectors over a synthetic timeline.",
        "tarnello-host.exe");
    app.set_version_flag("--version", std::string("tarnello-host ") + TARNELLO_VERSION);
    // Exactly one subcommand is required, which is what lets the end of this function take the
    // front of the list without a test.
    app.require_subcommand(1);
    // Paths like /tmp/x.block are words, not Windows-style options.
    app.allow_windows_style_options(false);
    // Must come before the subcommands are added, since each copies these defaults when it is
    // made. A repeated plain option is then no error: "--width 640 --width 800" gives 800.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.get_formatter()->column_width(26);
    app.footer(
        "exit codes: 0 done, 1 the module, a file or memory failed, 2 usage error; settings: 3 a scripted "
        "action failed; compile: 4 the plug-in could not create a channel, so that segment was not served "
        "(told by its message box; not with --keep-boxes); 99 died on purpose (--die-at, --die-at-text); "
        "130 stopped by Ctrl-C, Ctrl-Break or the console closing (compile: serving ends as Stop serving ends it)");
    struct ExportCommand {
        const char* name;
        const char* summary;
    };
    const ExportCommand exportCommands[] = {
        {"check", "decode the PiPL, check the export, call selectors 0, 2, 3 (index 0 and 1), 4"},
        {"settings",
         "run the settings dialog (selector 5) on the block file --block, keep the result; the --set and "
         "--press actions run in order when the dialog appears; each press prints whether the dialog stayed "
         "open; a dialog left open waits for a person; an error presses Cancel"},
        {"compile",
         "run an export (selector 8) over the synthetic timeline; a serving export lasts until \"Stop "
         "serving\" is pressed in its status window (or its idle time-out ends it): tests find the window by "
         "caption and process and post BM_CLICK to the button (tests/win/support/serving_client.h)"},
    };
    // The three commands bind the same fields of a. They cannot disturb each other, as only one
    // subcommand is accepted per run.
    for (const ExportCommand& c : exportCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.summary);
        sub->add_option("PLUGIN", a.plugin, "the compile module (.prm)")->required()->type_name("");
        addExportOptions(sub, a);
        if (std::strcmp(c.name, "settings") == 0) addDialogActions(sub, a);
    }
    CLI::App* make = app.add_subcommand("make-block", "write a settings block with the defaults changed");
    make->footer(settingsKeys);
    make->add_option("FILE", a.file, "the block file to write")->required()->type_name("");
    make->add_option("KEY=VALUE", a.pairs, "a setting changed from its default")->type_name("");
    CLI::App* show = app.add_subcommand("show-block", "print a settings block");
    show->add_option("FILE", a.file, "the block file")->required()->type_name("");
    CLI::App* soak = app.add_subcommand(
        "soak",
        "a day of exports in one process: the soak cycle (serving with and without log, WAV saving, "
        "random access, split; benchmark; settings dialog; clients that stop early or are killed; every "
        "way a session ends) run again and again, played by a thread of the host; prints what the "
        "process holds after each cycle");
    soak->add_option("PLUGIN", a.plugin, "the compile module (.prm)")->required()->type_name("");
    soak->add_option("--cycles", a.soak.cycles, "cycles to run (20)")->check(CLI::Range(2, 100000))->type_name("N");
    soak->add_option("--warmup", a.soak.warmupCycles, "cycles before the figures the end is compared with (2)")
        ->check(CLI::Range(1, 99999))
        ->type_name("N");
    soak->add_option("--client", a.soak.client,
                     "tarnello-client.exe (default: the build's, " TARNELLO_CLIENT_FROM_HOST " from the host's folder)")
        ->type_name("PATH");
    soak->add_option("--dir", a.soak.dir, "folder of the WAV file (C:\\scratch\\soak)")->type_name("DIR");
    // The options land in a.unload, which main passes to runUnloadCycles for the command
    // unload-cycles.
    addUnloadCyclesCommand(app, a.unload);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // Success is derived from ParseError, so it has to be caught first, or a request for help
        // would be reported as a usage error. It returns -1 and not 0, because 0 tells main to run
        // a command; main turns the -1 into exit code 0.
        return app.exit(e) == 0 ? -1 : 2;
    } catch (const CLI::ParseError& e) {
        // Printed here and not by app.exit, so that the message carries the program's prefix and a
        // usage error ends with 2 instead of one of the library's own codes.
        std::fprintf(stderr, "tarnello-host: %s\n(tarnello-host.exe --help shows the commands)\n", e.what());
        return 2;
    }
    a.command = app.get_subcommands().front()->get_name();
    return 0;
}

std::string hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    // Holds two digits and the terminating null; a byte never needs more. The value 10 becomes
    // "0a", so the text has exactly two characters for each byte.
    char two[4];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

// A timeline the host cannot hold (a frame too large for the process):
// said, and the export not run.
int refuseTimeline(const HostTimeline& host) {
    // check, settings and compile ask for failure() directly after building their HostTimeline and
    // come here before they call a selector.
    std::fprintf(stderr, "tarnello-host: %s\n", host.failure().c_str());
    return 1;
}

// The selectors' results are only printed, for the caller to compare. The exit code depends on the
// PiPL alone: it must be valid and of the expected kind.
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
    if (!host.failure().empty()) return refuseTimeline(host);
    // Filled with a non-zero pattern, so the module cannot count on cleared memory. The loop below
    // fills it again before each call, so that nothing one selector wrote is still there for the
    // next.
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
    // A null pointer stands for a host that keeps no settings. No --block, a file that cannot be
    // read and a file of the wrong size all end up here. The record points into block, so block
    // has to live until the call is over.
    SetupRecord setup{block.size() == sizeof(StoredSettings) ? block.data() : nullptr};
    r = entry(4, &host.callbacks(), &setup, 0);
    std::printf("selector 4 result %d\n", r);
    return pipl.valid && pipl.kind == "CMPM" ? 0 : 1;
}

int settings(EntryFn entry, Arguments& args) {
    // The parser leaves --block optional because check and compile share it. Here it is a must:
    // the same file supplies the old settings and receives the new ones.
    if (args.block.empty()) {
        std::fprintf(stderr, "tarnello-host: settings needs --block FILE\n");
        return 2;
    }
    HostTimeline host(args.timeline);
    if (!host.failure().empty()) return refuseTimeline(host);
    std::vector<unsigned char> block = readFile(args.block);
    SetupRecord setup{block.size() == sizeof(StoredSettings) ? block.data() : nullptr};
    std::unique_ptr<SettingsScript> script;
    // Built before the selector and on this thread, because its LoopProbe belongs to the thread
    // that will run the dialog's message loop. The actions are then carried out by the script's
    // watcher thread while entry is still inside the dialog.
    if (!args.dialogActions.empty()) script = std::make_unique<SettingsScript>(args.dialogActions);
    int32_t r = entry(5, &host.callbacks(), &setup, 0);
    std::printf("selector 5 result %d block %s\n", r, setup.settingsBlock != nullptr ? "kept" : "none");
    // The pointer is looked at again after the call. If it is null the file stays as it was;
    // otherwise the block it points to replaces the file, even when none was passed in.
    if (setup.settingsBlock != nullptr && !writeFile(args.block, setup.settingsBlock, sizeof(StoredSettings))) {
        std::fprintf(stderr, "tarnello-host: cannot write %s\n", args.block.c_str());
        return 1;
    }
    // The script's outcome is looked at last, so exit code 3 can come together with a block file
    // that has been rewritten.
    return script && !script->ok() ? 3 : 0;
}

// What the plug-in says when it cannot create a segment's channel.
const char channelFailedText[] = "Unable to create IPC objects.";

// Message boxes the watcher answered since it started, that tell of a
// channel the plug-in could not create.
size_t channelFailures(WindowWatcher* watcher) {
    size_t n = 0;
    // With --keep-boxes there is no watcher and therefore no record of messages, which counts as
    // no failure.
    if (watcher == nullptr) return n;
    for (const SeenMessage& m : watcher->messages()) {
        // A box counts once when the sentence appears anywhere in its text.
        if (m.text.find(channelFailedText) != std::string::npos) ++n;
    }
    return n;
}

// What a selector's result means, in the host's words.
const char* resultText(int32_t result) {
    // Serves the printed summary only; compile does not derive its exit code from the selector's
    // result.
    switch (result) {
        case resultOk:
            return "ok";
        case resultNoSuchFormat:
            return "no such format";
        case resultCompileDone:
            return "compile done";
        case resultHasSettings:
            return "settings kept";
        case resultNoSettings:
            return "no settings";
        default:
            return "not a result the host knows";
    }
}

// The exit code after Ctrl-C, Ctrl-Break or the console closing (128 and
// SIGINT's number, as a Unix shell reports a program stopped by Ctrl-C).
constexpr int exitStoppedByUser = 130;
// The longest the stop waits for the compile to return before the host
// ends without it (a plug-in that does not stop).
constexpr DWORD stopWaitMs = 15000;

// compile moves this from notYet to running to returned on the main thread, and onConsoleEvent
// reads it on the console's thread, hence the atomic. The other commands leave it at notYet, so
// for them a Ctrl-C ends the process at once.
enum class Compile { notYet, running, returned };
std::atomic<Compile> compileState{Compile::notYet};
// Set by onConsoleEvent and read by compile once the plug-in has returned, to choose the exit
// code.
std::atomic<bool> stoppedByUser{false};

BOOL CALLBACK pressStopServing(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The process is compared because another host on the same desktop can show a window with the
    // same caption. Hidden windows are passed over.
    if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
        WindowWatcher::windowText(window) == "Premiere Plugin") {
        // Posted, as a click is: the serve loop wakes for posted messages.
        PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
    }
    // TRUE keeps EnumWindows going, so each matching window gets its click.
    return TRUE;
}

// On the console's handler thread. A compile in progress ends as "Stop
// serving" ends it, the segments still to come as well: the plug-in closes
// each channel, so that its clients see it stopped, and main exits with
// exitStoppedByUser. Anything else ends at once.
BOOL WINAPI onConsoleEvent(DWORD) {
    // Set before the first click is posted, so compile is sure to find it when the plug-in returns
    // because of that click.
    stoppedByUser = true;
    // Presses again every 100 ms, up to 15000 / 100 = 150 times, since a later segment can bring
    // up a new status window after an earlier one was stopped. The loop ends as soon as compile
    // leaves the running state.
    for (DWORD waited = 0; compileState == Compile::running && waited < stopWaitMs; waited += 100) {
        EnumWindows(pressStopServing, 0);
        Sleep(100);
    }
    // Two cases end the process here: no compile was ever started, or it is still running after
    // the full wait. Once it has returned, main is left to print its summary and exit.
    if (compileState != Compile::returned) ExitProcess(exitStoppedByUser);
    // main is on its way out with the code.
    return TRUE;
}

int compile(EntryFn entry, Arguments& args, WindowWatcher* watcher) {
    HostTimeline host(args.timeline);
    if (!host.failure().empty()) return refuseTimeline(host);
    std::vector<unsigned char> block = readFile(args.block);
    // The record points into block, which therefore must not change or go away before entry
    // returns.
    host.record().settingsBlock = block.size() == sizeof(StoredSettings) ? block.data() : nullptr;
    std::printf("compile serving %s frames %d..%d\n", host.record().outputPath, host.record().firstFrame,
                host.record().lastFrame);
    // A piped stdout is buffered, and the call below can last as long as the export serves.
    // Without the flush a reader waiting for this line would not see it in time.
    std::fflush(stdout);
    std::unique_ptr<StatusTextLog> texts;
    // --mouse-at-text and --die-at-text take effect only through this object, so without
    // --text-log they do nothing.
    if (!args.textLog.empty()) {
        texts = std::make_unique<StatusTextLog>(args.textLog, args.mouseAt, args.dieAtText);
        // A failed log is reported but does not stop the export, and the exit code does not show
        // it.
        if (!texts->ok())
            std::fprintf(stderr, "tarnello-host: cannot record the status texts in %s\n", args.textLog.c_str());
    }
    // Set directly before the call: from here on a Ctrl-C presses "Stop serving" instead of ending
    // the process.
    compileState = Compile::running;
    int32_t r = entry(8, &host.callbacks(), &host.record(), 0);
    // Set as soon as the call is over, so that onConsoleEvent stops waiting and leaves the exit to
    // main.
    compileState = Compile::returned;
    // Ends the recording before the summary is printed; for an empty pointer this does nothing.
    texts.reset();
    std::printf("compile result %d video calls %d audio calls %d output \"%s\" (result %d: %s)\n", r, host.videoCalls,
                host.audioCalls, host.record().outputPath, r, resultText(r));
    if (stoppedByUser) std::printf("stopped by the user (Ctrl-C, Ctrl-Break or the console closed)\n");
    // A WM_QUIT posted to this thread during the compile must still be here.
    MSG quit;
    // The filter from WM_QUIT to WM_QUIT passes over other posted messages. wParam holds the code
    // that was given to PostQuitMessage.
    if (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        std::printf("quit message left for the host, code %d\n", static_cast<int>(quit.wParam));
    }
    // The plug-in returns the same result whether it served or could not
    // create a channel (and skipped its segment); its message tells them apart.
    if (stoppedByUser) return exitStoppedByUser;
    // Reached only when the user did not stop the export, so 130 takes precedence over 4. The
    // watcher has been recording since before the compile, and a process runs one compile, so the
    // count belongs to this export.
    const size_t failed = channelFailures(watcher);
    if (failed > 0) {
        std::fprintf(stderr, "tarnello-host: the plug-in could not create %u channel%s; not served\n",
                     static_cast<unsigned>(failed), failed == 1 ? "" : "s");
        return 4;
    }
    return 0;
}

// A number of a make-block setting: the whole text a decimal integer from
// low to high, else false.
bool settingNumber(const std::string& text, long low, long high, int32_t* n) {
    // strtol reads an empty text as 0 and leaves end on the terminator, which the test below would
    // accept as a number, so it is refused first.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success; an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // In "12x" end stops at the x, so the text is refused. ERANGE needs its own test because long
    // has 32 bits on Windows: 3000000000 comes back as 2147483647, which lies within the range of
    // the number keys.
    if (errno == ERANGE || *end != '\0' || value < low || value > high) return false;
    *n = static_cast<int32_t>(value);
    return true;
}

// badValue comes with the allowed range for the message. makeBlock also uses unknownKey for a pair
// without an equals sign.
enum class KeyResult { set, unknownKey, badValue };

KeyResult setKey(CompileSettings& s, const std::string& key, const std::string& value, std::string* range) {
    struct NumberKey {
        const char* key;
        bool flag;  // a one-byte field, 0 to 255; else a 32-bit number
    };
    const NumberKey numberKeys[] = {{"audiomode", false}, {"timeout", false}, {"split", false}, {"timeouton", true},
                                    {"log", true},        {"wav", true},      {"script", true}, {"splitsource", true},
                                    {"random", true},     {"benchmark", true}};
    if (key == "wavpath") {
        // strncpy below writes at most one byte less than the array holds. Clearing the array
        // first supplies the last byte, so a path that is too long is cut and still ends in a
        // null.
        std::memset(s.wavPath, 0, sizeof s.wavPath);
        std::strncpy(s.wavPath, value.c_str(), sizeof s.wavPath - 1);
        return KeyResult::set;
    }
    for (const NumberKey& k : numberKeys) {
        if (key != k.key) continue;
        // A flag takes any byte value, not just 0 and 1: log=2 is stored as 2, while log=256 is
        // refused with "0 to 255".
        const long low = k.flag ? 0 : INT32_MIN;
        const long high = k.flag ? 255 : INT32_MAX;
        int32_t n = 0;
        if (!settingNumber(value, low, high, &n)) {
            *range = std::to_string(low) + " to " + std::to_string(high);
            return KeyResult::badValue;
        }
        // Meaningful only for the flag keys, whose range was checked above. For split=300 it would
        // hold 300 - 256 = 44, but that branch stores n.
        auto flag = static_cast<uint8_t>(n);
        // The chain must name each key of the table except benchmark, which takes the final else.
        // A key added to the table without a branch here would silently set benchmark.
        if (key == "audiomode")
            s.audioMode = n;
        else if (key == "timeout")
            s.timeoutSeconds = n;
        else if (key == "split")
            s.splitSeconds = n;
        else if (key == "timeouton")
            s.timeoutEnabled = flag;
        else if (key == "log")
            s.createLog = flag;
        else if (key == "wav")
            s.saveWav = flag;
        else if (key == "script")
            s.createScript = flag;
        else if (key == "splitsource")
            s.splitSource = flag;
        else if (key == "random")
            s.randomAccess = flag;
        else
            s.benchmark = flag;
        return KeyResult::set;
    }
    return KeyResult::unknownKey;
}

int makeBlock(const Arguments& args) {
    CompileSettings s;
    // The pairs are applied on top of the defaults in the order given, so the last of a repeated
    // key wins.
    s.setDefaults();
    for (const std::string& pair : args.pairs) {
        // Splits at the first equals sign only, so a wavpath value may contain more of them.
        size_t eq = pair.find('=');
        std::string range;
        const KeyResult r = eq == std::string::npos ? KeyResult::unknownKey
                                                    : setKey(s, pair.substr(0, eq), pair.substr(eq + 1), &range);
        if (r == KeyResult::badValue) {
            std::fprintf(stderr, "tarnello-host: bad setting %s: %s needs a whole number from %s\n", pair.c_str(),
                         pair.substr(0, eq).c_str(), range.c_str());
            return 2;
        }
        if (r != KeyResult::set) {
            std::fprintf(stderr, "tarnello-host: bad setting %s\n", pair.c_str());
            return 2;
        }
    }
    // Starts as zeros, so a field that is not copied below is written as 0 and not as stray
    // memory.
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
    // Copies as many bytes as the stored array has, so the array in CompileSettings must be at
    // least that long.
    std::memcpy(b.wavPath, s.wavPath, sizeof b.wavPath);
    // Computed from s after all pairs are applied. A change made to b alone would not be covered
    // by it.
    b.checksum = s.settingsChecksum();
    // The file is opened only here, so a bad pair leaves an existing block untouched.
    return writeFile(args.file, &b, sizeof b) ? 0 : 1;
}

int showBlock(const std::string& path) {
    std::vector<unsigned char> bytes = readFile(path);
    // The size is the only test. The stored checksum is printed as it is and not compared with the
    // settings.
    if (bytes.size() != sizeof(StoredSettings)) {
        std::fprintf(stderr, "tarnello-host: %s is not a settings block\n", path.c_str());
        return 1;
    }
    StoredSettings b;
    std::memcpy(&b, bytes.data(), sizeof b);
    // The file may hold a path that fills the whole array; this keeps the %s below from reading
    // past it.
    b.wavPath[sizeof b.wavPath - 1] = '\0';
    // The setting names are those make-block takes, so the values shown can be passed back to it.
    std::printf(
        "audiomode=%d timeout=%d split=%d timeouton=%d log=%d script=%d splitsource=%d wav=%d "
        "random=%d benchmark=%d wavpath=\"%s\" checksum=%d\n",
        b.audioMode, b.timeoutSeconds, b.splitSeconds, b.timeoutEnabled, b.createLog, b.createScript, b.splitSource,
        b.saveWav, b.randomAccess, b.benchmark, b.wavPath, b.checksum);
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
    // Ctrl-C is taken also in a process group of its own, where the system
    // starts it ignored.
    SetConsoleCtrlHandler(nullptr, FALSE);
    // Registered before the arguments are read, so a stop during any command goes through
    // onConsoleEvent.
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    Arguments args;
    int parsed = parseArguments(argc, argv, args);
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    // These three commands return before the load below because none of them uses args.plugin;
    // unload-cycles has its own options.
    if (args.command == "make-block") return makeBlock(args);
    if (args.command == "show-block") return showBlock(args.file);
    if (args.command == "unload-cycles") return runUnloadCycles(args.unload);
    HMODULE module = LoadLibraryA(args.plugin.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "tarnello-host: cannot load %s (error %lu)\n", args.plugin.c_str(), GetLastError());
        return 1;
    }
    // The step through void* avoids the warning some compilers give for a cast between unlike
    // function types. A missing export gives null, which is printed first and then ends the host
    // with 1.
    auto entry = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, "xCompileEntry")));
    std::printf("export xCompileEntry %s\n", entry != nullptr ? "found" : "missing");
    std::fflush(stdout);
    if (entry == nullptr) return 1;
    // Needs the loaded module, as it works on that module's import of _ftime, and has to be in
    // place before the first selector call. A module without that import fails the command, since
    // its clock could not be simulated.
    if (args.timeline.simulatedClock && !installSimulatedClock(module)) {
        std::fprintf(stderr, "tarnello-host: --simulated-clock: the plug-in does not import _ftime\n");
        return 1;
    }
    if (!args.locale.empty() && std::setlocale(LC_ALL, args.locale.c_str()) == nullptr) {
        std::fprintf(stderr, "tarnello-host: no locale %s\n", args.locale.c_str());
        return 1;
    }
    std::unique_ptr<WindowWatcher> watcher;
    // Started before any selector is called, so that a message box is answered from the first call
    // on; unanswered, it would hold up the command until a person pressed OK.
    if (!args.keepBoxes) watcher = std::make_unique<WindowWatcher>(true, true);
    int result = 2;
    if (args.command == "check")
        result = check(module, entry, args);
    else if (args.command == "settings")
        result = settings(entry, args);
    else if (args.command == "soak")
        result = watcher ? runSoak(entry, args.soak, *watcher) : 2;
    else
        result = compile(entry, args, watcher.get());
    std::fflush(stdout);
    // The watcher goes first, so that its thread is no longer looking at dialogs when the module
    // is unloaded.
    watcher.reset();
    FreeLibrary(module);
    return result;
}
