#include "serving/idle_watchdog.h"

#include "log/format_text.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "settings/compile_settings.h"

IdleWatchdog::IdleWatchdog(StatusWindow& window)
    : limit(compileSettings().timeoutSeconds), enabled(compileSettings().timeoutEnabled), status(window) {}

bool IdleWatchdog::step(uint32_t waitCode) {
    if (waitCode == platform::waitRequest) {
        if (enabled == 1) status.setText("0", IDC_STATUS_TIMEOUT);
        idleCount = 0;
        armed = 1;
    } else if (waitCode == platform::waitTimeout && enabled == 1 && armed == 1) {
        ++idleCount;
        status.setText(formatText("%3d", idleCount), IDC_STATUS_TIMEOUT);
        // Nothing is being served while the count rises, so it is shown at
        // once rather than at the next timed redraw, which would skip every
        // other second of the count.
        status.refresh();
    }
    return idleCount > limit || waitCode != platform::waitTimeout;
}
