// The status window's Win32 side: the dialog, its placement, its controls'
// texts, its procedure and the serve loop's message pump.
#include <windows.h>

#include <string>

#include "resources/version_text.h"
#include "resources/resource_ids.h"
#include "serving/status_window.h"
#include "platform/module_instance.h"

namespace {

// Stop, Enter (IsDialogMessageA turns it into IDOK) and the close box only
// raise the flag; the window stays until the serve loop destroys it.
INT_PTR CALLBACK statusDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wParam) == IDOK)) stopRequested = 1;
    return FALSE;
}

HWND dialogOf(const StatusWindow& status) { return static_cast<HWND>(status.window); }

}  // namespace

StatusWindow::StatusWindow() {
    window = CreateDialogParamA(static_cast<HINSTANCE>(platform::moduleInstance()), MAKEINTRESOURCEA(IDD_STATUS),
                                nullptr, statusDialogProc, 0);
    std::string credit = std::string(versionText) + creditText;
    SetDlgItemTextA(dialogOf(*this), IDC_STATUS_CREDIT, credit.c_str());
}

StatusWindow::~StatusWindow() {
    DestroyWindow(dialogOf(*this));
    if (quitPending) PostQuitMessage(quitCode);
}

void StatusWindow::show() {
    HWND self = dialogOf(*this);
    RECT own;
    RECT foreground;
    HWND front = GetForegroundWindow();
    // With no foreground window the dialog keeps the centred place the
    // dialog manager gave it.
    if (front != nullptr && front != self && GetWindowRect(self, &own) && GetWindowRect(front, &foreground)) {
        MoveWindow(self, foreground.left + 50, foreground.top + 50, own.right - own.left, own.bottom - own.top, FALSE);
    }
    ShowWindow(self, SW_SHOW);
    refresh();
}

void StatusWindow::writeControl(int32_t controlId, const char* text) {
    SetWindowTextA(GetDlgItem(dialogOf(*this), controlId), text);
}

bool StatusWindow::needsDispatch(MSG& message) { return !IsDialogMessageA(dialogOf(*this), &message); }

void StatusWindow::pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Posting it back at once would bring it straight back here; holding
        // it keeps serving as it is and lets the host quit afterwards.
        if (message.message == WM_QUIT) {
            quitPending = true;
            quitCode = static_cast<int32_t>(message.wParam);
            continue;
        }
        if (!needsDispatch(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
