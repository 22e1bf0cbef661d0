// Drives the plug-in's settings dialog ("Settings plugin") from another
// thread the way a person would: text typed into an edit arrives as
// WM_SETTEXT, a click as BM_CLICK posted to the button, a close request
// (Alt+F4; the dialog has no close box) as WM_CLOSE posted to the dialog.
// The actions go through the dialog thread's own message loop, as real
// input does. Used by the stand-in host's scripted settings command and by
// the Wine tests.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

// A message-only window made on the thread that will run the dialog's loop.
// A mark posted to it after an action is dispatched only after the action
// was, so a driver can tell that the loop has handled everything it posted
// and is still running.
class LoopProbe {
public:
    LoopProbe();  // call on the dialog's thread, before the dialog runs
    ~LoopProbe();
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;
    HWND window() const { return window_; }
    DWORD thread() const { return thread_; }
    long handled() const { return handled_.load(); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    DWORD thread_ = 0;
    std::atomic<long> handled_{0};
};

// What the dialog shows.
struct SettingsDialogView {
    RECT rect{};
    bool log = false, timeoutOn = false, script = false, splitSource = false, wav = false, random = false,
         benchmark = false;
    bool safe = false, autoSmart = false, autoSafe = false;
    std::string timeout, split, wavPath;
    // One line: "at X,Y size WxH audio=... timeout=... split=... wavpath=\"...\" log=0 ..."
    std::string describe() const;
};

class SettingsDialogDriver {
public:
    SettingsDialogDriver(HWND dialog, const LoopProbe& probe) : dialog_(dialog), probe_(probe) {}

    SettingsDialogView view() const;
    bool open() const { return IsWindow(dialog_) != FALSE; }

    void type(int id, const std::string& text);  // WM_SETTEXT on an edit
    void click(int id);                          // BM_CLICK posted to a button
    void close();                                // WM_CLOSE posted to the dialog
    // A key pressed on the focused control: WM_KEYDOWN and WM_KEYUP posted,
    // the loop's TranslateMessage makes the WM_CHAR.
    void pressKey(UINT virtualKey);
    // Clicks a check box when its state differs; false when it is disabled.
    bool setChecked(int id, bool checked);

    // Waits until the loop has handled everything posted so far. True when
    // the dialog is then still open, false when it closed (or the loop did
    // not get there within timeoutMs).
    bool settle(int timeoutMs = 10000);

    // Applies one key=value of the host's scripting language:
    //   timeout=TEXT split=TEXT wavpath=TEXT   typed into the edit
    //   audio=safe|autosmart|autosafe          clicks that radio button
    //   log= timeouton= script= splitsource= wav= random= benchmark= 0|1   check boxes
    // and presses: OK, Cancel, Close. False (with *error set) for an unknown
    // key or a disabled control.
    bool apply(const std::string& key, const std::string& value, std::string* error);
    bool press(const std::string& button, std::string* error);

private:
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    HWND dialog_;
    const LoopProbe& probe_;
    long posted_ = 0;
};

// The visible "Settings plugin" dialog of a thread, or null after timeoutMs.
HWND findSettingsDialog(DWORD thread, int timeoutMs);
