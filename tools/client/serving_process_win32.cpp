#include "serving_process.h"

#include "channel_name.h"

#include <cstring>
#include <mutex>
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
// Listing the served channels for a message: a busy window is left out soon.
constexpr UINT listAnswerMs = 300;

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

// The top-level status windows of every process, in no order.
std::vector<HWND> statusWindows() {
    std::vector<HWND> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    std::vector<HWND> status;
    for (HWND window : windows) {
        if (isStatusWindow(window)) status.push_back(window);
    }
    return status;
}

}  // namespace

struct ServingProcess::Search {
    explicit Search(std::string channel) : command("IPCSource(\"" + std::move(channel) + "\")") {}
    ~Search() {
        if (stop != nullptr) CloseHandle(stop);
        if (HANDLE found = process.load()) CloseHandle(found);
        for (HANDLE candidate : candidates) CloseHandle(candidate);
    }
    // A status window's process may serve the channel until its window
    // shows another channel's line. Kept from before the window is asked,
    // because a process that dies meanwhile can no longer be named.
    void addCandidate(HWND window);
    void dropCandidate(HWND window);
    // One look at the top-level windows; true when found.
    bool look();
    void lookLoop();

    const std::string command;  // IPCSource("NAME")
    std::atomic<HANDLE> process{nullptr};
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mutable std::mutex lock;  // guards the two below
    std::vector<DWORD> candidateIds;
    std::vector<HANDLE> candidates;
};

namespace {

DWORD WINAPI lookThread(LPVOID held) {
    // The thread's own reference: the client may be gone when a look ends.
    std::unique_ptr<std::shared_ptr<ServingProcess::Search>> search(
        static_cast<std::shared_ptr<ServingProcess::Search>*>(held));
    (*search)->lookLoop();
    return 0;
}

}  // namespace

ServingProcess::ServingProcess(std::string channel) : search_(std::make_shared<Search>(std::move(channel))) {
    // The status windows' processes at once, with no message sent: a serving
    // process that dies before the first look has ended is then still known.
    for (HWND window : statusWindows()) search_->addCandidate(window);
    auto* held = new std::shared_ptr<Search>(search_);
    HANDLE thread = CreateThread(nullptr, 0, lookThread, held, 0, nullptr);
    if (thread == nullptr) {
        delete held;
        return;
    }
    CloseHandle(thread);
}

ServingProcess::~ServingProcess() { SetEvent(search_->stop); }

void ServingProcess::Search::addCandidate(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    std::lock_guard<std::mutex> held(lock);
    for (DWORD known : candidateIds) {
        if (known == id) return;
    }
    HANDLE candidate = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (candidate == nullptr) return;
    candidateIds.push_back(id);
    candidates.push_back(candidate);
}

ServingProcess::Candidates ServingProcess::candidates() const {
    std::lock_guard<std::mutex> held(search_->lock);
    if (search_->candidates.empty()) return Candidates::none;
    for (HANDLE candidate : search_->candidates) {
        if (WaitForSingleObject(candidate, 0) != WAIT_OBJECT_0) return Candidates::alive;
    }
    return Candidates::ended;
}

void ServingProcess::Search::dropCandidate(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    std::lock_guard<std::mutex> held(lock);
    for (size_t i = 0; i < candidateIds.size(); ++i) {
        if (candidateIds[i] != id) continue;
        CloseHandle(candidates[i]);
        candidateIds.erase(candidateIds.begin() + static_cast<std::ptrdiff_t>(i));
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}
HANDLE ServingProcess::handle() const { return search_->process.load(); }

void ServingProcess::Search::lookLoop() {
    for (int n = 1; !look(); ++n) {
        if (WaitForSingleObject(stop, n < lookOftenTimes ? lookOftenMs : lookEveryMs) != WAIT_TIMEOUT) return;
    }
}

bool ServingProcess::Search::look() {
    for (HWND window : statusWindows()) {
        if (WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) return false;
        addCandidate(window);
        // The control is an edit control, whose text only WM_GETTEXT reads.
        PostMessageA(window, WM_NULL, 0, 0);
        char text[300] = {};
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutA(GetDlgItem(window, statusCommandControl), WM_GETTEXT, sizeof text,
                                 reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, answerTimeoutMs, &copied)) {
            continue;
        }
        if (command != text) {
            if (text[0] != '\0') dropCandidate(window);
            continue;
        }
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        HANDLE found = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (found != nullptr) {
            process.store(found);
            return true;
        }
    }
    return false;
}

std::vector<std::string> servedChannels() {
    std::vector<std::string> names;
    for (HWND window : statusWindows()) {
        PostMessageA(window, WM_NULL, 0, 0);
        char text[300] = {};
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutA(GetDlgItem(window, statusCommandControl), WM_GETTEXT, sizeof text,
                                 reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, listAnswerMs, &copied)) {
            continue;
        }
        const std::string name = channelOfCommandLine(text);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

namespace {

std::wstring wideOf(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

}  // namespace

std::string caseOnlyMatch(const std::string& typed, const std::vector<std::string>& served) {
    const std::wstring wanted = wideOf(typed);
    std::string match;
    int matches = 0;
    for (const std::string& name : served) {
        const std::wstring wide = wideOf(name);
        if (CompareStringOrdinal(wanted.c_str(), static_cast<int>(wanted.size()), wide.c_str(),
                                 static_cast<int>(wide.size()), TRUE) == CSTR_EQUAL &&
            name != match) {
            match = name;
            ++matches;
        }
    }
    return matches == 1 ? match : std::string();
}
