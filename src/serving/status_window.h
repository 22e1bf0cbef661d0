// The "Premiere Plugin" status window (dialog 101) shown while serving: the
// client command, end frame, last video frame and audio block, idle count
// and split time, and the "Stop serving" button.
//
// Texts are kept in slots and copied into the controls only at a timed
// redraw, when the seconds clock has moved on by two or more since the last
// one, so that requests cost no window updates. Owned by serveSegments for
// the whole serving phase; host thread only.
//
// setText, tick and refresh are portable (status_window.cpp); the window
// itself lives in status_window_win32.cpp.
#pragma once

#include <cstdint>

struct tagMSG;  // the Win32 MSG

constexpr int statusSlotCount = 6;
// Room for "IPCSource(\"%s\")" around a 254-character channel name; the
// short slots use far less.
constexpr int statusSlotCapacity = 268;

class StatusWindow {
public:
    // Creates the dialog, hidden, with the version text in its credit line.
    StatusWindow();
    // Destroys the dialog.
    ~StatusWindow();
    StatusWindow(const StatusWindow&) = delete;
    StatusWindow& operator=(const StatusWindow&) = delete;

    // Places the window 50 pixels right of and below the foreground window,
    // shows it and writes the changed texts.
    void show();
    // Stores the text for one of the controls 1000, 1008, 1010, 1011, 1012
    // and 1039 (any other id stores nothing), then tick().
    void setText(const char* text, int32_t controlId);
    // Redraws when the seconds clock has moved on by 2 or more.
    void tick();
    // Writes every changed slot into its control and clears its flag.
    void refresh();
    // Gives a queued message to the dialog's keyboard handling
    // (IsDialogMessageA); false when that took it, true when the caller
    // still has to translate and dispatch it.
    bool needsDispatch(tagMSG& message);
    // Removes every message queued for the thread and dispatches those for
    // which needsDispatch is true. A WM_QUIT among them is held and posted
    // again when the window is destroyed, after serving.
    void pumpMessages();

    void* window = nullptr;  // the dialog's HWND
    int32_t lastRedraw = 0;
    char slotText[statusSlotCount][statusSlotCapacity] = {};
    uint8_t changed[statusSlotCount] = {};
    // The host's WM_QUIT, taken from the queue while serving: its own loop
    // must still see it once the compile call returns.
    bool quitPending = false;
    int32_t quitCode = 0;

private:
    // Sets one control's text (SetWindowTextA on the dialog item).
    void writeControl(int32_t controlId, const char* text);
};

// Set to 1 by the status window when the user asks to stop serving ("Stop
// serving", Enter, or the close box); cleared by the serve loop at the start
// of every segment.
extern volatile uint8_t stopRequested;
