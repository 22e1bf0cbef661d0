// Win32 implementation of the platform seam: the real API and the C run-time.
#include "platform/platform.h"

#include <windows.h>

#include <sys/timeb.h>
#include <ctime>

namespace platform {

void showMessage(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

std::FILE* openFile(const char* path, const char* mode) { return std::fopen(path, mode); }

bool removeFile(const char* path) { return std::remove(path) == 0; }

// The value of time(), read from the system clock directly: the run-time's
// time() also loads the time-zone information on every call (under Wine it
// looks at the zone files each time), and the serve loop reads this clock
// several times per request.
int32_t secondsNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;  // 100 ns since 1601
    constexpr uint64_t ticksTo1970 = 116444736000000000ull;
    return static_cast<int32_t>((ticks - ticksTo1970) / 10000000u);
}

void wallClock(int32_t* seconds, int32_t* milliseconds) {
    struct _timeb now;
    _ftime(&now);
    *seconds = static_cast<int32_t>(now.time);
    *milliseconds = now.millitm;
}

void localTimeText(char* out) { _strtime(out); }

void localDateText(char* out) { _strdate(out); }

void formatV(char* out, std::size_t capacity, const char* format, std::va_list args) {
    // wvsprintfA writes at most 1024 bytes, the size of every caller's buffer.
    if (capacity >= 1024) {
        wvsprintfA(out, format, args);
    } else {
        char whole[1024];
        wvsprintfA(whole, format, args);
        lstrcpynA(out, whole, static_cast<int>(capacity));
    }
}

Handle createMutex(const char* name) { return CreateMutexA(nullptr, FALSE, name); }

Handle createEvent(const char* name) { return CreateEventA(nullptr, FALSE, FALSE, name); }

Handle createSection(const char* name, int32_t size) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name);
}

void* mapSection(Handle section, std::size_t* mappedBytes) {
    *mappedBytes = 0;
    void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) return nullptr;
    // The view of a section that already existed under the name has that
    // section's size; ask the memory manager instead of trusting our own.
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) == sizeof info) *mappedBytes = info.RegionSize;
    return view;
}

void unmapSection(void* view) { UnmapViewOfFile(view); }

void signalEvent(Handle event) { SetEvent(event); }

void closeHandle(Handle handle) { CloseHandle(handle); }

uint32_t waitForRequest(Handle requestEvent) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &requestEvent, FALSE, 1000, 0xBF);
    // A request that is already signalled comes before input, as Windows
    // orders them. Wine reports queued window-system input first, and after
    // an idle count that has reached its limit that input would end the
    // segment with a client's request unanswered. The input stays new in the
    // queue, so the next wait reports it and the loop pumps it then.
    if (woke == WAIT_OBJECT_0 + 1 && WaitForSingleObject(requestEvent, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    return woke;
}

}  // namespace platform
