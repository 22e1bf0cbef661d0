/*
 * Two thread hooks feed one log object: one hands it the texts sent to controls, the other the
 * messages removed from the queue. Both hooks find the object through a file-wide pointer, which
 * is cleared again if either hook cannot be set. A text from the status window is written and
 * flushed first, and only then compared with the lists that post a mouse move or end the process.
 */
#include "host/status_text_log.h"

#include "host/host_timeline.h"

#include <cstdlib>
#include <cstring>

namespace {

const char statusCaption[] = "Premiere Plugin";
StatusTextLog* active = nullptr;

// This hook runs before the control's own window procedure, so a text is logged before the control
// has taken it.
LRESULT CALLBACK callWndProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && active != nullptr) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == WM_SETTEXT && message->lParam != 0) {
            active->seen(message->hwnd, reinterpret_cast<const char*>(message->lParam));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Every message taken off the thread's queue: what woke a wait that the
// texts alone cannot tell.
LRESULT CALLBACK getMessageProc(int code, WPARAM wParam, LPARAM lParam) {
    // PM_REMOVE leaves out messages that are only peeked at; they would otherwise be logged again
    // when they are taken.
    if (code == HC_ACTION && wParam == PM_REMOVE && active != nullptr) {
        active->taken(reinterpret_cast<const MSG*>(lParam)->message);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

StatusTextLog::StatusTextLog(const std::string& path, std::vector<MouseAt> mouseAt, std::vector<MouseAt> dieAt)
    : mouseAt_(std::move(mouseAt)), dieAt_(std::move(dieAt)) {
    file_ = std::fopen(path.c_str(), "wb");
    // An instance made while another is active gets its file but no hooks, so ok() is false.
    if (file_ == nullptr || active != nullptr) return;
    active = this;
    hook_ = SetWindowsHookExA(WH_CALLWNDPROC, callWndProc, nullptr, GetCurrentThreadId());
    queueHook_ = SetWindowsHookExA(WH_GETMESSAGE, getMessageProc, nullptr, GetCurrentThreadId());
    if (hook_ == nullptr || queueHook_ == nullptr) active = nullptr;
}

StatusTextLog::~StatusTextLog() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    if (queueHook_ != nullptr) UnhookWindowsHookEx(queueHook_);
    if (active == this) active = nullptr;
    if (file_ != nullptr) std::fclose(file_);
}

void StatusTextLog::seen(HWND control, const char* text) {
    HWND dialog = GetParent(control);
    if (dialog == nullptr) return;
    // Only the controls of the status window. Read without a message: the
    // hook runs inside the plug-in's own call.
    WCHAR wide[64] = {};
    char caption[64] = {};
    InternalGetWindowText(dialog, wide, 64);
    WideCharToMultiByte(CP_ACP, 0, wide, -1, caption, sizeof caption, nullptr, nullptr);
    if (std::strcmp(caption, statusCaption) != 0) return;
    const int id = GetDlgCtrlID(control);
    std::fprintf(file_, "%lu %d %s\n", static_cast<unsigned long>(GetTickCount()), id, text);
    std::fflush(file_);
    for (const MouseAt& at : mouseAt_) {
        if (at.controlId == id && at.text == text) {
            // The x position alternates between 20 and 21, so two moves in a row never name the
            // same point.
            PostMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(20 + moves_ % 2, 20));
            moves_++;
            std::fprintf(file_, "%lu mouse\n", static_cast<unsigned long>(GetTickCount()));
            std::fflush(file_);
        }
    }
    // Comes last, so the log already holds the text that ends the process.
    for (const MouseAt& at : dieAt_) {
        if (at.controlId == id && at.text == text) dieOnPurpose("text " + std::to_string(id) + "=" + text);
    }
}

void StatusTextLog::taken(UINT message) {
    std::fprintf(file_, "%lu message 0x%04X\n", static_cast<unsigned long>(GetTickCount()), message);
    std::fflush(file_);
}

bool parseMouseAt(const std::string& value, StatusTextLog::MouseAt* out) {
    size_t equals = value.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    char* end = nullptr;
    long id = std::strtol(value.c_str(), &end, 10);
    // The number must reach right up to the equals sign: "12x=a" is refused, while "12=a=b" gives
    // id 12 and the text "a=b".
    if (end != value.c_str() + equals) return false;
    out->controlId = static_cast<int>(id);
    out->text = value.substr(equals + 1);
    return true;
}
