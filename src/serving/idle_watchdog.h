// Ends an idle segment: counts the serve loop's one-second wait time-outs
// since the last request and shows the count in the status window.
//
// Built once per compile call by serveSegments, so the count carries over
// from one segment into the next. Nothing is counted before the first
// request of the call, so a client may take any time to connect. Host
// thread only.
#pragma once

#include <cstdint>

#include "serving/status_window.h"

struct IdleWatchdog {
    int32_t idleCount = 0;
    int32_t limit = 0;    // timeoutSeconds
    uint8_t enabled = 0;  // timeoutEnabled
    uint8_t armed = 0;    // 1 once a request was received
    StatusWindow& status;

    explicit IdleWatchdog(StatusWindow& window);

    // Counts one wait result; true when the loop is to handle this wake-up,
    // false when it is to wait again at once.
    bool step(uint32_t waitCode);
    // Only a counting watchdog ends a segment: with the time-out off, or
    // before the first request, a limit of 0 or below (a stored block that
    // the settings dialog did not write) must not end serving at the first
    // wake-up. For the dialog's limits of 5 to 999 this is idleCount >= limit.
    bool expired() const { return enabled == 1 && armed == 1 && idleCount >= limit; }
};
