// The stand-in host's simulated clock (--simulated-clock). The host answers
// the plug-in's own wall-clock import (msvcrt's _ftime) from a clock that
// starts at the real time and moves only when the host renders: the render
// delays (--frame-delay, --block-delay) then advance this clock instead of
// taking real time, so speeds the plug-in measures come out exact and fast.
// The plug-in itself is not changed; only its import table entry is pointed
// at the host. Used on the host's thread.
#pragma once

#include <windows.h>

#include <cstdint>

// Points the plug-in's _ftime import at the simulated clock. False when the
// plug-in does not import _ftime (the option would then have no effect).
bool installSimulatedClock(HMODULE plugin);
void advanceSimulatedClock(int32_t milliseconds);
