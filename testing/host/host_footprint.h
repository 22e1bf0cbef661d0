// What this process holds, counted from inside it: kernel handles, windows,
// threads, committed private memory, mapped views and TLS indexes. The
// stand-in host's soak and unload cycles take it between exports and loads
// to see that a long day of them leaves nothing behind. Under Wine GetProcessHandleCount and GetGuiResources
// answer 0, so every figure is counted by probing and walking instead.
// Call on any thread; the figures are of the whole process at that moment.
#pragma once

#include <cstdint>
#include <string>

struct Footprint {
    int32_t handles = 0;        // values that GetHandleInformation accepts
    int32_t highestHandle = 0;  // the largest such value
    int32_t windows = 0;        // top-level, child and message-only windows of the process
    int32_t threads = 0;
    int64_t privateBytes = 0;  // committed private memory (heaps, stacks, VirtualAlloc)
    int32_t mappedViews = 0;   // mapped sections (allocations of type MEM_MAPPED)
    int64_t mappedBytes = 0;   // committed bytes of those views
    int32_t images = 0;        // loaded executable images (the program and its DLLs)
    int32_t freeTls = 0;       // the lowest free TLS index (what TlsAlloc hands out next)

    static Footprint measure();
    // One line of "name value" pairs: "handles H top T windows W threads N
    // private P mapped V mappedbytes B images I tls L".
    std::string describe() const;
};
