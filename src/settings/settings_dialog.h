// The settings dialog (resource 103, "Settings plugin"): modeless, without an
// owner window, run by the settings selector's own message loop until
// settingsDone is set. Windows only; its logic is in settings_dialog_logic.h.
// Used on the host's thread inside the settings selector.
#pragma once

#include <cstdint>

// 0 while the dialog is open; set to 1 by the dialog procedure when OK (with
// a valid split time), Cancel or a close request ends it.
extern uint8_t settingsDone;

class SettingsDialog {
public:
    SettingsDialog() = default;
    ~SettingsDialog();  // destroys the dialog's window
    SettingsDialog(const SettingsDialog&) = delete;
    SettingsDialog& operator=(const SettingsDialog&) = delete;

    // Creates the dialog from the module's resources, places it 50 pixels
    // right of and below the foreground window, clears settingsDone, fills
    // the controls from CompileSettings and shows it. False when the dialog
    // could not be created.
    bool showSettingsDialog();

private:
    void* window_ = nullptr;  // HWND
};
