// What the settings dialog does apart from its window: which control shows
// which field of CompileSettings, how the controls are filled from the record
// and read back into it, and when OK may end the dialog.
//
// The window code (settings_dialog_win32.cpp) hands these functions its
// controls through SettingsControls; the native unit tests hand them a
// stand-in. Called on the host's thread inside the settings selector.
#pragma once

#include <cstdint>

#include "settings/compile_settings.h"

// The dialog's controls as the logic sees them, by control id.
class SettingsControls {
public:
    virtual ~SettingsControls() = default;
    // The checked state only; focus and highlight do not count.
    virtual bool isChecked(int id) = 0;
    virtual void setChecked(int id, bool checked) = 0;
    // The control's text, at most capacity - 1 characters and a terminator.
    virtual void text(int id, char* out, int capacity) = 0;
    virtual void setText(int id, const char* text) = 0;
};

// Buffer sizes of the read-back (characters read plus the terminator).
constexpr int timeoutTextCapacity = 20;
constexpr int splitTextCapacity = 32;

constexpr int32_t minTimeoutSeconds = 5;
constexpr int32_t maxTimeoutSeconds = 999;

// Decimal text to a number: leading blanks skipped, an optional sign, then
// digits up to the first non-digit; no leading digit gives 0. Numbers beyond
// the 32-bit range saturate at its ends.
int32_t parseDecimal(const char* text);

// The idle time-out forced into 5 ... 999 seconds.
int32_t clampTimeout(int32_t seconds);

// OK ends the dialog unless the split is on and its time lies outside
// 1 ... 999998 seconds.
bool okEndsDialog(const CompileSettings& settings);

// The radio button that shows an audio mode (0 and 3 Auto Safe, 1 Safe,
// 2 Auto Smart), or 0 for a mode no button shows.
int radioForAudioMode(int32_t audioMode);

// Puts the record into the controls: check boxes, radio buttons, the
// time-out, the split time and the WAV path.
void fillControls(const CompileSettings& settings, SettingsControls& controls);

// Copies the controls into the record: flags, audio mode (unchanged when no
// button is checked), the clamped time-out, the WAV path (at most 99
// characters) and the unclamped split time.
void readBackControls(SettingsControls& controls, CompileSettings& settings);
