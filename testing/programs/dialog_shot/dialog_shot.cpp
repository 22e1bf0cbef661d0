// dialog-shot.exe: shows one of the plug-in's three dialogs for a screenshot.
//
//   dialog-shot.exe PLUGIN.prm settings|status|benchmark READY_FILE GO_FILE
//
// The dialog comes up the way a user sees it: the real selector runs on a
// host thread over the stand-in host's synthetic timeline (selector 5 for
// the settings dialog, selector 8 serving for the status window, selector 8
// with the benchmark setting for the benchmark dialog). When that code path
// shows no such dialog (not built yet), the dialog is made from the module's
// template with CreateDialogParamA instead. Once the dialog is drawn, its
// window rectangle "x y width height" is written to READY_FILE; the tool then
// waits for GO_FILE to exist (the screenshot is taken meanwhile) and closes
// the dialog as a user would. Prints "path real" or "path template".
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/host_timeline.h"
#include "resources/resource_ids.h"
#include "settings/compile_settings.h"
#include "drivers/window_watcher.h"

namespace {

using EntryFn = int32_t(TARNELLO_CALL*)(uint32_t, HostCallbacks*, void*, int32_t);

struct DialogKind {
    const char* name;
    const char* caption;
    int templateId;
    uint32_t selector;
};

const DialogKind kinds[] = {
    {"settings", "Settings plugin", IDD_SETTINGS, 5},
    {"status", "Premiere Plugin", IDD_STATUS, 8},
    {"benchmark", "Premiere Benchmark plugin", IDD_BENCHMARK, 8},
};

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Search {
    const char* caption;
    HWND found;
};

BOOL CALLBACK matchCaption(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
        WindowWatcher::windowText(window) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findOwnWindow(const char* caption) {
    Search search{caption, nullptr};
    EnumWindows(matchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The benchmark dialog is worth showing once both runs and the report are
// done: button 1 then reads "Exit" and the status line holds the report.
bool benchmarkFinished(HWND dialog) {
    std::string status = WindowWatcher::dialogItemText(dialog, IDC_BENCH_STATUS);
    return WindowWatcher::dialogItemText(dialog, IDOK) == "Exit" && status != "Benchmarking video" &&
           status != "Video benchmark done" && status != "Benchmarking audio" && status != "Audio benchmark done";
}

// Pumps this thread's messages (when it owns the dialog) while waiting.
void pause(int milliseconds, bool pump) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        MSG message;
        while (pump && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

// Brings the dialog on top of whatever else is on the screen, lets it draw,
// reports its rectangle and waits for the screenshot to be taken.
bool presentForShot(HWND dialog, const std::string& ready, const std::string& go, int settleMs, bool pump) {
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    pause(settleMs, pump);
    RECT r;
    GetWindowRect(dialog, &r);
    std::FILE* f = std::fopen(ready.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fclose(f);
    for (int waited = 0; waited < 120000 && !fileExists(go); waited += 20) pause(20, pump);
    return fileExists(go);
}

INT_PTR CALLBACK templateProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The dialog made straight from the module's template, shown where the
// template puts it (the settings dialog where the real code would: 50,50
// when no window is in the foreground).
int showTemplate(HMODULE module, const DialogKind& kind, const std::string& ready, const std::string& go) {
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(kind.templateId), nullptr, templateProc, 0);
    if (dialog == nullptr) {
        std::fprintf(stderr, "dialog-shot: template %d not found\n", kind.templateId);
        return 1;
    }
    if (kind.templateId == IDD_SETTINGS) SetWindowPos(dialog, nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
    bool ok = presentForShot(dialog, ready, go, 500, true);
    DestroyWindow(dialog);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: dialog-shot.exe PLUGIN.prm settings|status|benchmark READY_FILE GO_FILE\n");
        return 2;
    }
    const DialogKind* kind = nullptr;
    for (const DialogKind& k : kinds) {
        if (std::strcmp(argv[2], k.name) == 0) kind = &k;
    }
    if (kind == nullptr) {
        std::fprintf(stderr, "dialog-shot: unknown dialog %s\n", argv[2]);
        return 2;
    }
    std::string ready = argv[3], go = argv[4];
    HMODULE module = LoadLibraryA(argv[1]);
    auto entry = module == nullptr
                     ? nullptr
                     : reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, "xCompileEntry")));
    if (entry == nullptr) {
        std::fprintf(stderr, "dialog-shot: cannot load %s\n", argv[1]);
        return 1;
    }
    WindowWatcher boxes(true, true);  // answers message boxes as a user would

    // A small export, no script files, the settings the dialog is shown with.
    TimelineOptions options;
    options.width = 320;
    options.height = 240;
    options.last = 49;
    HostTimeline host(options);
    CompileSettings& settings = compileSettings();
    settings.setDefaults();
    if (kind->selector == 8) settings.createScript = 0;
    if (kind->templateId == IDD_BENCHMARK) settings.benchmark = 1;
    SetupRecord setup{nullptr};
    saveSettings(host.callbacks(), setup);
    host.record().settingsBlock = setup.settingsBlock;

    std::atomic<bool> hostDone{false};
    std::thread hostThread([&] {
        void* record = kind->selector == 5 ? static_cast<void*>(&setup) : static_cast<void*>(&host.record());
        entry(kind->selector, &host.callbacks(), record, 0);
        hostDone = true;
    });

    HWND dialog = nullptr;
    for (int waited = 0; waited < 20000 && dialog == nullptr && !hostDone; waited += 20) {
        dialog = findOwnWindow(kind->caption);
        if (dialog == nullptr) Sleep(20);
    }
    int result = 0;
    if (dialog != nullptr) {
        std::printf("path real\n");
        std::fflush(stdout);
        if (kind->templateId == IDD_BENCHMARK) {
            for (int waited = 0; waited < 30000 && !benchmarkFinished(dialog); waited += 50) Sleep(50);
        }
        // The status window copies its texts into the controls every 2 s.
        int settleMs = kind->templateId == IDD_STATUS ? 2500 : 500;
        result = presentForShot(dialog, ready, go, settleMs, false) ? 0 : 1;
        // Closed as a user would: Cancel, "Stop serving", "Exit".
        int button = kind->templateId == IDD_SETTINGS ? IDCANCEL : IDOK;
        for (int waited = 0; waited < 20000 && !hostDone; waited += 500) {
            PostMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
            Sleep(500);
        }
    }
    if (!hostDone) {
        std::fprintf(stderr, "dialog-shot: the %s dialog did not close\n", kind->name);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    hostThread.join();
    if (dialog == nullptr) {
        std::printf("path template\n");
        std::fflush(stdout);
        result = showTemplate(module, *kind, ready, go);
    }
    return result;
}
