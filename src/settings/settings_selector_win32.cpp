#include <windows.h>

#include "settings/compile_settings.h"
#include "settings/settings_dialog.h"
#include "settings/settings_selector.h"

namespace {

// Gets, translates and dispatches the thread's messages until the dialog is
// done. No IsDialogMessage: Tab, Enter and Escape are not turned into focus
// moves or button presses.
void runDialogLoop() {
    MSG message;
    while (settingsDone == 0) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to the host's own loop: put it back and end the
            // dialog as Cancel would.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (got == -1) return;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

void runSettingsSelector(const HostCallbacks& host, SetupRecord& setup) {
    loadSettings(setup.settingsBlock);
    SettingsDialog dialog;
    // A dialog that could not be created would leave the loop waiting for
    // ever; the settings are then saved as loaded.
    if (dialog.showSettingsDialog()) runDialogLoop();
    saveSettings(host, setup);
}  // the dialog is destroyed after the save
