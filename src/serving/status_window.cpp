/*
 * Buffers status texts by control id and writes out only the changed ones, so several setText
 * calls between two redraws cost one control write, with the latest text.
 */
#include "serving/status_window.h"

#include <cstring>

#include "platform/platform.h"
#include "resources/resource_ids.h"

volatile uint8_t stopRequested = 0;

namespace {

// The slots in their order, and the order in which a redraw writes them.
constexpr int32_t slotIds[statusSlotCount] = {IDC_STATUS_TIMEOUT, IDC_STATUS_END,   IDC_STATUS_AUDIO,
                                              IDC_STATUS_VIDEO,   IDC_STATUS_SPLIT, IDC_STATUS_COMMAND};
constexpr int refreshOrder[statusSlotCount] = {0, 2, 3, 4, 5, 1};

int slotOf(int32_t controlId) {
    for (int i = 0; i < statusSlotCount; ++i) {
        if (slotIds[i] == controlId) return i;
    }
    return -1;
}

}  // namespace

void StatusWindow::setText(const char* text, int32_t controlId) {
    int slot = slotOf(controlId);
    if (slot >= 0) {
        // Text of 267 characters or more leaves strncpy without a terminator, hence the next line.
        std::strncpy(slotText[slot], text, statusSlotCapacity - 1);
        slotText[slot][statusSlotCapacity - 1] = '\0';
        changed[slot] = 1;
    }
    tick();
}

void StatusWindow::tick() {
    int32_t now = platform::secondsNow();
    // Widened so the subtraction cannot overflow; after a redraw at 10, second 11 is skipped and
    // 12 redraws.
    if (static_cast<int64_t>(now) - lastRedraw > 1) {
        lastRedraw = now;
        refresh();
    }
}

// show() also calls this directly, leaving lastRedraw as it was.
void StatusWindow::refresh() {
    for (int slot : refreshOrder) {
        if (changed[slot] != 1) continue;
        writeControl(slotIds[slot], slotText[slot]);
        changed[slot] = 0;
    }
}
