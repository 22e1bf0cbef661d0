/*
 * Makes a loaded module's calls to msvcrt's _ftime land in simulatedFtime, which reports the
 * millisecond count nowMs. installSimulatedClock sets nowMs from the real time and then rewrites
 * the import slots; from there only advanceSimulatedClock moves it. Install first, because
 * installing overwrites any earlier advance.
 */
#include "host/simulated_clock.h"

#include <sys/timeb.h>

namespace {

int64_t nowMs = 0;

void __cdecl simulatedFtime(struct __timeb32* out) {
    _ftime32(out);  // the time zone fields stay real
    // Whole seconds and the remaining milliseconds: a nowMs of 12345 gives time 12 and millitm
    // 345.
    out->time = static_cast<__time32_t>(nowMs / 1000);
    out->millitm = static_cast<unsigned short>(nowMs % 1000);
}

// Rewrites every slot of the module's import address table that holds
// `original` to hold `replacement`; returns how many it rewrote.
int redirectImport(HMODULE module, const void* original, const void* replacement) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return 0;
    int rewritten = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk); slot->u1.Function != 0; ++slot) {
            // Slots are matched by the address the loader put in them, so the module must already
            // be loaded.
            if (slot->u1.Function != reinterpret_cast<DWORD>(original)) continue;
            DWORD protection = 0;
            // The table's page may be read-only, so it is made writable for this one store and
            // then given its former protection back.
            VirtualProtect(&slot->u1.Function, sizeof(DWORD), PAGE_READWRITE, &protection);
            slot->u1.Function = reinterpret_cast<DWORD>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof(DWORD), protection, &protection);
            ++rewritten;
        }
    }
    return rewritten;
}

}  // namespace

bool installSimulatedClock(HMODULE plugin) {
    struct __timeb32 real;
    _ftime32(&real);
    // Widened to 64 bits before the multiplication, because present-day seconds times 1000 do not
    // fit in 32.
    nowMs = int64_t{real.time} * 1000 + real.millitm;
    FARPROC ftime = GetProcAddress(GetModuleHandleA("msvcrt.dll"), "_ftime");
    if (ftime == nullptr) return false;
    return redirectImport(plugin, reinterpret_cast<const void*>(ftime),
                          reinterpret_cast<const void*>(&simulatedFtime)) > 0;
}

void advanceSimulatedClock(int32_t milliseconds) { nowMs += milliseconds; }
