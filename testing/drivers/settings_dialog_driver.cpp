/*
 * Operates the plug-in's settings dialog from another thread through window messages.
 * findSettingsDialog waits for the window; apply and press then change it, and view takes a
 * snapshot that describe turns into one line. Reads and text changes are sent with a time-out,
 * while clicks, keys and the close request are posted and return at once. To learn that posted
 * clicks have been handled, settle posts a numbered mark to the LoopProbe window behind them and
 * waits until the probe reports it.
 */
#include "drivers/settings_dialog_driver.h"

#include <cstdio>
#include <iterator>

#include "resources/resource_ids.h"
#include "drivers/window_watcher.h"

namespace {

const char probeClass[] = "TarnelloLoopProbe";
constexpr UINT probeMark = WM_APP + 0x51;

struct ControlKey {
    const char* key;
    int id;
};

// These keys and those of the two tables below are also the names describe prints, so its values
// can be given back to apply.
const ControlKey checkKeys[] = {
    {"log", IDC_SET_LOG},
    {"timeouton", IDC_SET_TIMEOUT_ON},
    {"script", IDC_SET_SCRIPT},
    {"splitsource", IDC_SET_SPLIT},
    {"wav", IDC_SET_WAV},
    {"random", IDC_SET_RANDOM},
    {"benchmark", IDC_SET_BENCHMARK},
};

const ControlKey radioKeys[] = {
    {"safe", IDC_SET_SAFE}, {"autosmart", IDC_SET_AUTOSMART}, {"autosafe", IDC_SET_AUTOSAFE}};

const ControlKey editKeys[] = {
    {"timeout", IDC_SET_TIMEOUT}, {"split", IDC_SET_SPLIT_TIME}, {"wavpath", IDC_SET_WAV_PATH}};

const ControlKey* findKey(const ControlKey* begin, const ControlKey* end, const std::string& key) {
    for (const ControlKey* k = begin; k != end; ++k) {
        if (key == k->key) return k;
    }
    return nullptr;
}

// Messages to the dialog's thread are sent with a time-out, so a loop that
// no longer runs cannot hang the driver.
constexpr UINT sendTimeoutMs = 30000;

bool checkedState(HWND button) {
    // Stays 0 when the send fails, so a button that does not answer reads as unchecked.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, sendTimeoutMs, &result);
    return result == BST_CHECKED;
}

// An edit keeps its text itself, so it is asked for it.
std::string editText(HWND edit) {
    char text[1024] = "";
    DWORD_PTR result = 0;
    SendMessageTimeoutA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, sendTimeoutMs,
                        &result);
    return text;
}

}  // namespace

// The window belongs to the constructing thread, whose message loop delivers the marks. settle can
// order them behind the clicks only if that is the dialog's thread.
LoopProbe::LoopProbe() : thread_(GetCurrentThreadId()) {
    WNDCLASSA type{};
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = probeClass;
    RegisterClassA(&type);  // fails harmlessly when already registered
    window_ = CreateWindowExA(0, probeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
    // The window keeps the probe's address, so the probe must stay in place as long as the window
    // exists.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LoopProbe::~LoopProbe() {
    // DestroyWindow works only on the thread that created the window, so the probe must be
    // destroyed where it was built.
    if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK LoopProbe::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == probeMark) {
        auto* self = reinterpret_cast<LoopProbe*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // Runs on the probe's thread while settle reads the value on the driver's. Marks rise by
        // one, so the last one stored covers those before it.
        if (self != nullptr) self->handled_.store(static_cast<long>(wParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string SettingsDialogView::describe() const {
    // If several buttons are checked, the first in this order is named, whereas the plug-in's
    // read-back lets the last one win.
    const char* audio = safe ? "safe" : autoSmart ? "autosmart" : autoSafe ? "autosafe" : "none";
    char line[512];
    // A line over 511 characters is cut, but still terminated.
    std::snprintf(line, sizeof line,
                  "at %ld,%ld size %ldx%ld audio=%s timeout=%s split=%s wavpath=\"%s\" log=%d "
                  "timeouton=%d script=%d splitsource=%d wav=%d random=%d benchmark=%d",
                  rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, audio, timeout.c_str(),
                  split.c_str(), wavPath.c_str(), log, timeoutOn, script, splitSource, wav, random, benchmark);
    return line;
}

// The controls are asked one after another, so a change still under way could mix old and new
// values; settle first after posted input.
SettingsDialogView SettingsDialogDriver::view() const {
    SettingsDialogView v;
    GetWindowRect(dialog_, &v.rect);
    v.log = checkedState(item(IDC_SET_LOG));
    v.timeoutOn = checkedState(item(IDC_SET_TIMEOUT_ON));
    v.script = checkedState(item(IDC_SET_SCRIPT));
    v.splitSource = checkedState(item(IDC_SET_SPLIT));
    v.wav = checkedState(item(IDC_SET_WAV));
    v.random = checkedState(item(IDC_SET_RANDOM));
    v.benchmark = checkedState(item(IDC_SET_BENCHMARK));
    v.safe = checkedState(item(IDC_SET_SAFE));
    v.autoSmart = checkedState(item(IDC_SET_AUTOSMART));
    v.autoSafe = checkedState(item(IDC_SET_AUTOSAFE));
    v.timeout = editText(item(IDC_SET_TIMEOUT));
    v.split = editText(item(IDC_SET_SPLIT_TIME));
    v.wavPath = editText(item(IDC_SET_WAV_PATH));
    return v;
}

// Sent and not posted, because the text must stay alive until the edit has copied it. On return
// the new text is in place, unless the time-out struck.
void SettingsDialogDriver::type(int id, const std::string& text) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        sendTimeoutMs, &result);
}

// Posted, so the driver does not wait while the dialog's thread handles the click. The button then
// notifies the dialog as it would for a mouse click.
void SettingsDialogDriver::click(int id) { PostMessageA(item(id), BM_CLICK, 0, 0); }

void SettingsDialogDriver::pressKey(UINT virtualKey) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = dialog_;
    // Focus is kept per thread, so the dialog's thread has to be asked; without a focused control
    // the keys go to the dialog itself.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &info) && info.hwndFocus != nullptr) {
        target = info.hwndFocus;
    }
    UINT scan = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
    // The low word is the repeat count, the scan code starts at bit 16, and a release also sets
    // bits 30 and 31. Tab with scan code 0x0F gives 0x000F0001 down and 0xC00F0001 up.
    PostMessageA(target, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageA(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

void SettingsDialogDriver::close() { PostMessageA(dialog_, WM_CLOSE, 0, 0); }

bool SettingsDialogDriver::setChecked(int id, bool checked) {
    if (!IsWindowEnabled(item(id))) return false;
    // A click toggles the box, so it is sent only when the state differs.
    if (checkedState(item(id)) != checked) {
        click(id);
        settle();
    }
    return true;
}

// Must not run on the dialog's thread, which has to go on dispatching for the mark to arrive. True
// means that the mark was handled and the dialog is still open; false means that it closed or the
// time ran out. A timeoutMs of 20 allows five checks, at 0, 5, 10, 15 and 20.
bool SettingsDialogDriver::settle(int timeoutMs) {
    long mark = ++posted_;
    PostMessageA(probe_.window(), probeMark, static_cast<WPARAM>(mark), 0);
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        // Tested before open(), with >= so that a later mark counts as well.
        if (probe_.handled() >= mark) return open();
        if (!open()) return false;
        Sleep(5);
    }
    return false;
}

// Sets one control by key. error must not be null: it is written on failure and left alone on
// success. Edit texts are passed on unchecked, so out-of-range numbers can be tried on the dialog.
bool SettingsDialogDriver::apply(const std::string& key, const std::string& value, std::string* error) {
    if (const ControlKey* edit = findKey(std::begin(editKeys), std::end(editKeys), key)) {
        type(edit->id, value);
        return true;
    }
    if (key == "audio") {
        const ControlKey* radio = findKey(std::begin(radioKeys), std::end(radioKeys), value);
        if (radio == nullptr) {
            *error = "audio takes safe, autosmart or autosafe";
            return false;
        }
        if (!IsWindowEnabled(item(radio->id))) {
            *error = "the radio button " + value + " is disabled";
            return false;
        }
        // Clicked even when already checked, so the dialog gets its notification in either case.
        click(radio->id);
        settle();
        return true;
    }
    if (const ControlKey* box = findKey(std::begin(checkKeys), std::end(checkKeys), key)) {
        if (value != "0" && value != "1") {
            *error = key + " takes 0 or 1";
            return false;
        }
        if (!setChecked(box->id, value == "1")) {
            *error = "the check box " + key + " is disabled";
            return false;
        }
        return true;
    }
    *error = "unknown setting " + key;
    return false;
}

// True means only that the name was known and the message posted. OK may leave the dialog open
// over a bad split time; Close ends it regardless.
bool SettingsDialogDriver::press(const std::string& button, std::string* error) {
    if (button == "OK")
        click(IDOK);
    else if (button == "Cancel")
        click(IDCANCEL);
    else if (button == "Close")
        close();
    else {
        *error = "press takes OK, Cancel or Close";
        return false;
    }
    return true;
}

namespace {
// Returning FALSE ends the enumeration at the first match. A hidden window is passed over:
// showSettingsDialog calls ShowWindow only after filling the controls.
BOOL CALLBACK matchSettingsDialog(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && WindowWatcher::windowText(window) == "Settings plugin") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// Looks about every 10 ms at the windows of the given thread only, so a dialog of the same title
// elsewhere is not taken. A timeoutMs of 0 looks once; null means that none appeared in time.
HWND findSettingsDialog(DWORD thread, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        HWND found = nullptr;
        EnumThreadWindows(thread, matchSettingsDialog, reinterpret_cast<LPARAM>(&found));
        if (found != nullptr) return found;
        Sleep(10);
    }
    return nullptr;
}
