#include "settings/settings_dialog.h"

#include <windows.h>

#include "resources/resource_ids.h"
#include "settings/compile_settings.h"
#include "settings/settings_dialog_logic.h"
#include "platform/module_instance.h"

uint8_t settingsDone = 0;

namespace {

constexpr int placementOffset = 50;  // pixels right of and below the foreground window

// The dialog's controls, reached by id.
class DialogControls : public SettingsControls {
public:
    explicit DialogControls(HWND dialog) : dialog_(dialog) {}
    bool isChecked(int id) override { return SendMessageA(GetDlgItem(dialog_, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void setChecked(int id, bool checked) override {
        SendMessageA(GetDlgItem(dialog_, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void text(int id, char* out, int capacity) override {
        out[0] = '\0';
        GetWindowTextA(GetDlgItem(dialog_, id), out, capacity);
    }
    void setText(int id, const char* text) override { SetWindowTextA(GetDlgItem(dialog_, id), text); }

private:
    HWND dialog_;
};

// Sets settingsDone and returns FALSE for every message, so the default
// dialog handling applies throughout. A close request reads back and ends
// the dialog whatever the split time.
INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    bool ok = message == WM_COMMAND && LOWORD(wParam) == IDOK;
    if (ok || message == WM_CLOSE) {
        DialogControls controls(dialog);
        readBackControls(controls, compileSettings());
        if (!ok || okEndsDialog(compileSettings())) settingsDone = 1;
    } else if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        settingsDone = 1;
    } else if (message == WM_COMMAND && LOWORD(wParam) == IDC_SET_SAFE && HIWORD(wParam) == BN_CLICKED) {
        // An auto radio button clears only the enabled buttons of its group,
        // which would leave a disabled "Auto Safe" checked beside "Safe" and
        // win the read-back: clicking "Safe" clears the other two here.
        CheckRadioButton(dialog, IDC_SET_SAFE, IDC_SET_AUTOSAFE, IDC_SET_SAFE);
    }
    return FALSE;
}

}  // namespace

bool SettingsDialog::showSettingsDialog() {
    HWND dialog = CreateDialogParamA(static_cast<HINSTANCE>(platform::moduleInstance()), MAKEINTRESOURCEA(IDD_SETTINGS),
                                     nullptr, settingsDialogProc, 0);
    window_ = dialog;
    if (dialog == nullptr) return false;
    RECT own;
    GetWindowRect(dialog, &own);
    // With no window in the foreground the screen's top-left corner stands
    // in for it, so the dialog still lands at a known, visible place.
    RECT anchor{0, 0, 0, 0};
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr || !GetWindowRect(foreground, &anchor)) anchor = RECT{0, 0, 0, 0};
    MoveWindow(dialog, anchor.left + placementOffset, anchor.top + placementOffset, own.right - own.left,
               own.bottom - own.top, FALSE);
    settingsDone = 0;
    DialogControls controls(dialog);
    fillControls(compileSettings(), controls);
    ShowWindow(dialog, SW_SHOW);
    return true;
}

SettingsDialog::~SettingsDialog() {
    if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
}
