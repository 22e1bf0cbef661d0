// What the status window shows, recorded from inside the host's own thread.
//
// The plug-in creates its status window on the thread that calls compile, so
// a hook on that thread sees every text that reaches one of the window's
// controls (WM_SETTEXT), in order and without a poll that a busy machine
// could let slip past a count. Each change becomes one line of the log:
// "TICKS ID TEXT" (GetTickCount, control id, the text as shown). Every
// message the thread takes off its queue is a line "TICKS message 0xNNNN":
// a posted message or input wakes the serve loop's wait.
//
// It can also act at an exact moment: when a control takes a given text, a
// mouse movement is posted to the status window before the plug-in waits
// again, as if the user had moved the mouse right then; or the process dies
// on purpose right there (dieOnPurpose).
//
// Construct it on the compile thread before the compile call; it unhooks
// and closes its file when destroyed. One per process.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

class StatusTextLog {
public:
    struct MouseAt {
        int controlId;
        std::string text;
    };
    StatusTextLog(const std::string& path, std::vector<MouseAt> mouseAt, std::vector<MouseAt> dieAt = {});
    ~StatusTextLog();
    StatusTextLog(const StatusTextLog&) = delete;
    StatusTextLog& operator=(const StatusTextLog&) = delete;
    bool ok() const { return hook_ != nullptr && queueHook_ != nullptr; }

    void seen(HWND control, const char* text);  // the hooks' bodies
    void taken(UINT message);

private:
    std::FILE* file_ = nullptr;
    HHOOK hook_ = nullptr;
    HHOOK queueHook_ = nullptr;
    std::vector<MouseAt> mouseAt_;
    std::vector<MouseAt> dieAt_;
    int moves_ = 0;
};

// "ID=TEXT" of --mouse-at-text and --die-at-text; false when ID is not a
// number.
bool parseMouseAt(const std::string& value, StatusTextLog::MouseAt* out);
