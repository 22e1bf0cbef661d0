#include "client/channel/serving_process.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "client/channel/channel_name.h"
#include "client/base/console_text.h"
#include "common/shared_block.h"

namespace {

constexpr int statusCommandControl = 1000;
// Often while a serving may just be beginning, then about once a second.
constexpr DWORD lookOftenMs = 250;
constexpr int lookOftenTimes = 20;
constexpr DWORD lookEveryMs = 1000;
// A status window's thread answers a sent message only when it pumps:
// posted WM_NULL wakes its wait, and this bounds the answer's wait.
constexpr UINT answerTimeoutMs = 1000;
// Listing the served channels for a message: every window is woken at once
// and answers in this time together; one that has not answered by then (a
// loaded machine can keep a serving thread from its messages that long) is
// left out.
constexpr DWORD listAnswerMs = 2000;
// At least this for each window, even late in the list.
constexpr UINT listAnswerEachMs = 100;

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

// The line a status window shows in its control 1000, an edit control, whose
// text only WM_GETTEXT reads: its thread answers a sent message only when it
// pumps, which a posted WM_NULL wakes it for. false when it did not answer
// within timeoutMs. Not SMTO_ABORTIFHUNG: a serving thread that waits for
// requests pumps only when woken, so the system takes it for hung after a
// few quiet seconds and such a send would give up at once.
bool commandLineShown(HWND window, UINT timeoutMs, std::string& line) {
    PostMessageA(window, WM_NULL, 0, 0);
    char text[300] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(GetDlgItem(window, statusCommandControl), WM_GETTEXT, sizeof text,
                             reinterpret_cast<LPARAM>(text), SMTO_NORMAL, timeoutMs, &copied)) {
        return false;
    }
    line = text;
    return true;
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

// What NtQueryObject writes for ObjectTypeInformation and
// ObjectNameInformation: a counted UTF-16 string first, its text behind it.
struct ObjectText {
    UNICODE_STRING text;
    WCHAR room[512];
};

bool objectText(HANDLE object, int what, std::wstring& text) {
    ObjectText info{};
    ULONG length = 0;
    if (NtQueryObject(object, static_cast<OBJECT_INFORMATION_CLASS>(what), &info, sizeof info, &length) != 0) {
        return false;
    }
    text.assign(info.text.Buffer != nullptr ? info.text.Buffer : L"", info.text.Length / sizeof(WCHAR));
    return true;
}

// The scan of a process's handles: where it gives up.
constexpr uintptr_t maxHandleValue = 4 * 65536;
constexpr uintptr_t handleMissesToStop = 256;

// Duplicates of other processes' device handles, held until the client
// exits: under Wine, closing a duplicate of a console handle (a process on a
// Unix terminal has some) ended this client's own console output.
std::mutex keptLock;
std::vector<HANDLE> keptDevices;

void release(HANDLE copy, const std::wstring& type) {
    if (type == L"Device") {
        std::lock_guard<std::mutex> held(keptLock);
        keptDevices.push_back(copy);
        return;
    }
    CloseHandle(copy);
}

// True when process `id` holds the section named `sectionName` (its last
// part, "Tarnello__data__NAME"): the process that serves the channel, told
// without a message to its windows, which a rendering thread cannot answer.
// Each of its handles is duplicated and asked for its type, and a section's
// for its name. (The system's list of every process's handles would name the
// sections at once, but under Wine asking for it while processes start and
// end was seen to crash the Wine server.)
bool holdsSection(DWORD id, const std::wstring& sectionName) {
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return false;
    // Some systems give no count (0): then the values are tried until a long
    // run of free ones.
    DWORD count = 0;
    if (!GetProcessHandleCount(process, &count)) count = 0;
    bool holds = false;
    DWORD seen = 0;
    uintptr_t misses = 0;
    // Handle values are multiples of 4, given out from the lowest free one,
    // so the used ones lie close together near the start.
    for (uintptr_t value = 4; value <= maxHandleValue && misses < handleMissesToStop && !holds; value += 4) {
        if (count > 0 && seen >= count) break;
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            ++misses;
            continue;
        }
        misses = 0;
        ++seen;
        std::wstring type;
        std::wstring name;
        // Only sections are asked for their names (asking some pipes can block).
        if (objectText(copy, 2, type) && type == L"Section" && objectText(copy, 1, name) &&
            name.size() > sectionName.size() &&
            name.compare(name.size() - sectionName.size(), sectionName.size(), sectionName) == 0 &&
            name[name.size() - sectionName.size() - 1] == L'\\') {
            holds = true;
        }
        release(copy, type);
    }
    CloseHandle(process);
    return holds;
}

}  // namespace

struct ServingProcess::Search {
    explicit Search(const std::string& channel)
        : command("IPCSource(\"" + channel + "\")"), sectionName(wideOf(objectName(channelDataPattern, channel))) {}
    ~Search() {
        if (stop != nullptr) CloseHandle(stop);
        if (HANDLE found = process.load()) CloseHandle(found);
        for (HANDLE candidate : candidates) CloseHandle(candidate);
        for (HANDLE candidate : retired) CloseHandle(candidate);
    }
    // A status window's process may serve the channel until its window
    // shows another channel's line. Kept from before the window is asked,
    // because a process that dies meanwhile can no longer be named.
    void addCandidate(HWND window);
    void dropCandidate(HWND window);
    // One look at the top-level windows; true when found.
    bool look();
    // Keeps window's process as the serving one; false when it cannot be opened.
    bool take(HWND window);
    void lookLoop();

    const std::string command;       // IPCSource("NAME")
    const std::wstring sectionName;  // Tarnello__data__NAME
    std::atomic<HANDLE> process{nullptr};
    std::atomic<HWND> window{nullptr};  // set before process
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    mutable std::mutex lock;  // guards the four below
    std::vector<DWORD> candidateIds;
    std::vector<HANDLE> candidates;
    // Processes whose windows showed another channel's line, and their
    // handles, kept open: a waiter may hold one.
    std::vector<DWORD> droppedIds;
    std::vector<HANDLE> retired;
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

ServingProcess::ServingProcess(const std::string& channel) : search_(std::make_shared<Search>(channel)) {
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
    for (DWORD known : droppedIds) {
        if (known == id) return;
    }
    HANDLE candidate = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (candidate == nullptr) return;
    candidateIds.push_back(id);
    candidates.push_back(candidate);
}

bool ServingProcess::candidatesEnded() const {
    std::lock_guard<std::mutex> held(search_->lock);
    if (search_->candidates.empty()) return false;
    for (HANDLE candidate : search_->candidates) {
        if (WaitForSingleObject(candidate, 0) != WAIT_OBJECT_0) return false;
    }
    return true;
}

void ServingProcess::Search::dropCandidate(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    std::lock_guard<std::mutex> held(lock);
    for (size_t i = 0; i < candidateIds.size(); ++i) {
        if (candidateIds[i] != id) continue;
        droppedIds.push_back(id);
        retired.push_back(candidates[i]);
        candidateIds.erase(candidateIds.begin() + static_cast<std::ptrdiff_t>(i));
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

HANDLE ServingProcess::handle() const {
    if (HANDLE found = search_->process.load()) return found;
    std::lock_guard<std::mutex> held(search_->lock);
    return search_->candidates.size() == 1 ? search_->candidates[0] : nullptr;
}

void ServingProcess::Search::lookLoop() {
    for (int n = 1; !look(); ++n) {
        if (WaitForSingleObject(stop, n < lookOftenTimes ? lookOftenMs : lookEveryMs) != WAIT_TIMEOUT) return;
    }
}

bool ServingProcess::Search::look() {
    const std::vector<HWND> windows = statusWindows();
    // First by the channel's section, which needs nothing of the process.
    for (HWND window : windows) {
        if (WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) return false;
        addCandidate(window);
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (holdsSection(id, sectionName) && take(window)) return true;
    }
    // Then by the line the window shows, where the section cannot be seen.
    for (HWND window : windows) {
        if (WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) return false;
        std::string text;
        if (!commandLineShown(window, answerTimeoutMs, text)) continue;
        if (command != text) {
            if (!text.empty()) dropCandidate(window);
            continue;
        }
        if (take(window)) return true;
    }
    return false;
}

bool ServingProcess::Search::take(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE found = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (found == nullptr) return false;
    this->window.store(window);
    process.store(found);
    return true;
}

HWND ServingProcess::window() const { return search_->process.load() != nullptr ? search_->window.load() : nullptr; }

namespace {

// The directory calls of ntdll, which the toolchain's headers do not declare.
extern "C" NTSTATUS NTAPI NtOpenDirectoryObject(PHANDLE directory, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
extern "C" NTSTATUS NTAPI NtQueryDirectoryObject(HANDLE directory, PVOID buffer, ULONG length,
                                                 BOOLEAN returnSingleEntry, BOOLEAN restartScan, PULONG context,
                                                 PULONG returnLength);
constexpr ACCESS_MASK directoryQuery = 0x0001;

struct DirectoryEntry {
    UNICODE_STRING name;
    UNICODE_STRING typeName;
};

// The names in an object directory (\Sessions\1\BaseNamedObjects);
// false when it cannot be read.
bool directoryNames(const std::wstring& path, std::vector<std::wstring>& names) {
    UNICODE_STRING name{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                        static_cast<USHORT>(path.size() * sizeof(WCHAR)), const_cast<PWSTR>(path.c_str())};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &name, 0, nullptr, nullptr);
    HANDLE directory = nullptr;
    if (NtOpenDirectoryObject(&directory, directoryQuery, &attributes) != 0) return false;
    std::vector<unsigned char> buffer(4096);
    ULONG context = 0;
    for (bool first = true;; first = false) {
        ULONG length = 0;
        const NTSTATUS status = NtQueryDirectoryObject(directory, buffer.data(), static_cast<ULONG>(buffer.size()),
                                                       TRUE, first ? TRUE : FALSE, &context, &length);
        if (status != 0) break;  // STATUS_NO_MORE_ENTRIES, or an entry too long for any channel
        DirectoryEntry entry;
        std::memcpy(&entry, buffer.data(), sizeof entry);
        if (entry.name.Buffer != nullptr) names.emplace_back(entry.name.Buffer, entry.name.Length / sizeof(WCHAR));
    }
    CloseHandle(directory);
    return true;
}

// The directories where this session's named objects live: a session's own,
// and the global one where session 0's go.
std::vector<std::wstring> namedObjectDirectories() {
    DWORD session = 0;
    std::vector<std::wstring> paths;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session) && session != 0) {
        paths.push_back(L"\\Sessions\\" + std::to_wstring(session) + L"\\BaseNamedObjects");
    }
    paths.push_back(L"\\BaseNamedObjects");
    return paths;
}

// Text from the system's names in the code page of the command line.
std::string narrowOf(const std::wstring& wide) {
    const int n =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr, nullptr);
    return text;
}

// True while the channel's block says "TRNL": a section that a client still
// holds after the plug-in closed it says "GONE".
bool blockOpen(const std::string& channel) {
    HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, objectName(channelDataPattern, channel).c_str());
    if (section == nullptr) return false;
    bool open = false;
    if (const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(int32_t))) {
        int32_t magic = 0;
        std::memcpy(&magic, view, sizeof magic);
        open = magic == sharedMagicOpen;
        UnmapViewOfFile(view);
    }
    CloseHandle(section);
    return open;
}

// The channels named in the status windows, for a system whose object
// directory cannot be read. Every window is woken at once and answers in a
// bounded time together; one that has not answered by then is left out.
std::vector<std::string> channelsShownInWindows() {
    std::vector<std::string> names;
    const std::vector<HWND> windows = statusWindows();
    for (HWND window : windows) PostMessageA(window, WM_NULL, 0, 0);
    const ULONGLONG deadline = GetTickCount64() + listAnswerMs;
    for (HWND window : windows) {
        const ULONGLONG now = GetTickCount64();
        const UINT wait = now < deadline ? static_cast<UINT>(deadline - now) : 0;
        std::string text;
        if (!commandLineShown(window, wait > listAnswerEachMs ? wait : listAnswerEachMs, text)) continue;
        const std::string name = channelOfCommandLine(text);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace

std::vector<std::string> servedChannels() {
    // The channels' own sections, which need nothing of the serving
    // processes: their threads may be rendering, or too busy to answer.
    const std::wstring prefix = wideOf(objectName(channelDataPattern, ""));
    bool listed = false;
    std::vector<std::string> names;
    for (const std::wstring& path : namedObjectDirectories()) {
        std::vector<std::wstring> entries;
        if (!directoryNames(path, entries)) continue;
        listed = true;
        for (const std::wstring& entry : entries) {
            if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string name = narrowOf(entry.substr(prefix.size()));
            if (std::find(names.begin(), names.end(), name) == names.end() && blockOpen(name)) names.push_back(name);
        }
    }
    if (!listed) return channelsShownInWindows();
    std::sort(names.begin(), names.end());
    return names;
}

HWND statusWindowOf(const std::string& channel) {
    const std::wstring sectionName = wideOf(objectName(channelDataPattern, channel));
    for (HWND window : statusWindows()) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (holdsSection(id, sectionName)) return window;
    }
    return nullptr;
}

std::string statusControlText(HWND window, int id) {
    WCHAR text[64] = {};
    HWND control = GetDlgItem(window, id);
    if (control == nullptr) return std::string();
    InternalGetWindowText(control, text, 64);
    std::string narrow;
    for (const WCHAR* c = text; *c != 0; ++c) narrow += *c < 128 ? static_cast<char>(*c) : '?';
    return narrow;
}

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
