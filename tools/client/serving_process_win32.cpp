#include "serving_process.h"

#include <cstring>
#include <vector>

namespace {

constexpr int statusCommandControl = 1000;
// Often while a serving may just be beginning, then about once a second.
constexpr DWORD lookOftenMs = 250;
constexpr int lookOftenTimes = 20;
constexpr DWORD lookEveryMs = 1000;
// A status window's thread answers a sent message only when it pumps:
// posted WM_NULL wakes its wait, and this bounds the answer's wait.
constexpr UINT answerTimeoutMs = 1000;

DWORD WINAPI lookThread(LPVOID self) {
    static_cast<ServingProcess*>(self)->lookLoop();
    return 0;
}

BOOL CALLBACK collectWindow(HWND window, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

bool isStatusWindow(HWND window) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    WCHAR caption[32] = {};
    InternalGetWindowText(window, caption, 32);
    return std::strcmp(className, "#32770") == 0 && std::wcscmp(caption, L"Premiere Plugin") == 0 &&
           GetDlgItem(window, statusCommandControl) != nullptr;
}

}  // namespace

ServingProcess::ServingProcess(std::string channel) : command_("IPCSource(\"" + channel + "\")") {
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, lookThread, this, 0, nullptr);
}

ServingProcess::~ServingProcess() {
    SetEvent(stop_);
    if (thread_ != nullptr) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    CloseHandle(stop_);
    if (HANDLE process = process_.load()) CloseHandle(process);
}

void ServingProcess::lookLoop() {
    for (int n = 1; !look(); ++n) {
        if (WaitForSingleObject(stop_, n < lookOftenTimes ? lookOftenMs : lookEveryMs) != WAIT_TIMEOUT) return;
    }
}

bool ServingProcess::look() {
    std::vector<HWND> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    bool undecided = false;
    for (HWND window : windows) {
        if (!isStatusWindow(window)) continue;
        // The control is an edit control, whose text only WM_GETTEXT reads.
        PostMessageA(window, WM_NULL, 0, 0);
        char text[300] = {};
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutA(GetDlgItem(window, statusCommandControl), WM_GETTEXT, sizeof text,
                                 reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, answerTimeoutMs, &copied)) {
            undecided = true;
            continue;
        }
        // A window that shows no channel yet may be this channel's.
        if (command_ != text) {
            undecided = undecided || text[0] == '\0';
            continue;
        }
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (process != nullptr) {
            process_.store(process);
            return true;
        }
    }
    undecided_.store(undecided);
    looks_++;
    return false;
}

bool ServingProcess::waitFound(int32_t timeoutMs, HANDLE stop) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (handle() != nullptr) return true;
        // A whole look that met no status window still without its text:
        // waiting longer would not find the process sooner.
        if (looks_.load() > 0 && !undecided_.load()) return false;
        if (GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return false;
        if (stop != nullptr && WaitForSingleObject(stop, 20) == WAIT_OBJECT_0) return false;
        if (stop == nullptr) Sleep(20);
    }
}
