#include "host/host_footprint.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>

namespace {

// Handle values are multiples of 4; a process of the host's kind holds a few
// hundred, and the table hands out the lowest free slot first, so this range
// holds every one with a wide margin.
constexpr uintptr_t handleProbeLimit = 0x10000;

void countHandles(Footprint& f) {
    for (uintptr_t value = 4; value < handleProbeLimit; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++f.handles;
            f.highestHandle = static_cast<int32_t>(value);
        }
    }
}

struct WindowCount {
    DWORD process;
    int32_t count;
};

BOOL CALLBACK countChild(HWND, LPARAM param) {
    ++reinterpret_cast<WindowCount*>(param)->count;
    return TRUE;
}

BOOL CALLBACK countTopLevel(HWND window, LPARAM param) {
    auto* c = reinterpret_cast<WindowCount*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != c->process) return TRUE;
    ++c->count;
    EnumChildWindows(window, countChild, param);  // all descendants
    return TRUE;
}

void countWindows(Footprint& f) {
    WindowCount c{GetCurrentProcessId(), 0};
    EnumWindows(countTopLevel, reinterpret_cast<LPARAM>(&c));
    // Message-only windows are not top-level windows; they have a parent of their own.
    for (HWND w = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); w != nullptr;
         w = FindWindowExA(HWND_MESSAGE, w, nullptr, nullptr)) {
        countTopLevel(w, reinterpret_cast<LPARAM>(&c));
    }
    f.windows = c.count;
}

void countThreads(Footprint& f) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++f.threads;
    }
    CloseHandle(snapshot);
}

void walkMemory(Footprint& f) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::set<void*> views;
    std::set<void*> images;
    auto* at = static_cast<char*>(system.lpMinimumApplicationAddress);
    auto* end = static_cast<char*>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (at < end && VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) f.privateBytes += region.RegionSize;
        if (region.State != MEM_FREE && region.Type == MEM_MAPPED) {
            views.insert(region.AllocationBase);
            if (region.State == MEM_COMMIT) f.mappedBytes += region.RegionSize;
        }
        if (region.State != MEM_FREE && region.Type == MEM_IMAGE) images.insert(region.AllocationBase);
        at = static_cast<char*>(region.BaseAddress) + region.RegionSize;
    }
    f.mappedViews = static_cast<int32_t>(views.size());
    f.images = static_cast<int32_t>(images.size());
}

// TlsAlloc hands out the lowest free index; given back at once.
void probeTls(Footprint& f) {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) {
        f.freeTls = -1;
        return;
    }
    TlsFree(index);
    f.freeTls = static_cast<int32_t>(index);
}

}  // namespace

Footprint Footprint::measure() {
    Footprint f;
    // Handles first: the others open and close handles of their own.
    countHandles(f);
    countWindows(f);
    countThreads(f);
    walkMemory(f);
    probeTls(f);
    return f;
}

std::string Footprint::describe() const {
    char line[256];
    std::snprintf(line, sizeof line,
                  "handles %d top %d windows %d threads %d private %lld mapped %d mappedbytes %lld images %d tls %d",
                  handles, highestHandle, windows, threads, static_cast<long long>(privateBytes), mappedViews,
                  static_cast<long long>(mappedBytes), images, freeTls);
    return line;
}
