#include <windows.h>

#include "resources/resource_ids.h"
#include "settings/compile_settings.h"
#include "settings/settings_selector.h"
#include "shell/module_instance.h"

namespace {

volatile BYTE settingsDone = 0;

INT_PTR CALLBACK settingsDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_CLOSE ||
        (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))) {
        settingsDone = 1;
    }
    return FALSE;
}

}  // namespace

void runSettingsSelector(const HostCallbacks& host, SetupRecord& setup) {
    loadSettings(setup.settingsBlock);
    HWND dialog = CreateDialogParamA(static_cast<HINSTANCE>(moduleInstance()),
                                     MAKEINTRESOURCEA(IDD_SETTINGS), nullptr, settingsDialogProc, 0);
    settingsDone = 0;
    ShowWindow(dialog, SW_SHOW);
    MSG message;
    while (settingsDone == 0) {
        GetMessageA(&message, nullptr, 0, 0);
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    saveSettings(host, setup);
    DestroyWindow(dialog);
}
