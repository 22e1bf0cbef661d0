/*
 * Polls the process's visible dialogs from a thread of its own. About every 15 ms scan lists them,
 * drops vanished ones from done_, and passes a new one to the handler for its caption or, failing
 * that, answers it if it looks like a message box. lock_ guards the lists and the stop flag shared
 * with callers, and is released before a handler runs, so a handler may call messages or onDialog.
 */
#include "drivers/window_watcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

WindowWatcher::WindowWatcher(bool answerMessageBoxes, bool printMessages)
    : answer_(answerMessageBoxes), print_(printMessages), thread_([this] { run(); }) {}

// The lock is released before the join: run takes it to read stop_, so joining with it held would
// wait for ever. A handler in progress is finished first.
WindowWatcher::~WindowWatcher() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    thread_.join();
}

void WindowWatcher::onDialog(const std::string& caption, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handlers_.emplace_back(caption, std::move(handler));
}

std::vector<SeenMessage> WindowWatcher::messages() {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

void WindowWatcher::clearMessages() {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
}

bool WindowWatcher::waitForMessages(size_t n, int timeoutMs) {
    // The sleeps are what is counted, so a timeoutMs of 100 gives up to six looks, at 0, 20, 40,
    // 60, 80 and 100, and 0 still gives one.
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (messages_.size() >= n) return true;
        }
        Sleep(20);
    }
    return false;
}

std::string WindowWatcher::windowText(HWND window) {
    // InternalGetWindowText reads the text without sending a message, so a
    // window whose thread is busy or waiting cannot block the watcher.
    WCHAR wide[2048];
    int n = InternalGetWindowText(window, wide, 2048);
    char narrow[4096];
    // The length n is passed, so no terminator is written and m counts the text's own bytes.
    int m = WideCharToMultiByte(CP_ACP, 0, wide, n, narrow, sizeof narrow - 1, nullptr, nullptr);
    return std::string(narrow, m > 0 ? m : 0);
}

std::string WindowWatcher::dialogItemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item == nullptr ? std::string() : windowText(item);
}

void WindowWatcher::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) return;
        }
        scan();
        Sleep(15);
    }
}

namespace {
struct Found {
    DWORD process;
    std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64];
    if (process == found->process && IsWindowVisible(window) &&
        GetClassNameA(window, className, sizeof className) > 0 && std::string(className) == "#32770") {
        found->windows.push_back(window);
    }
    return TRUE;
}
}  // namespace

void WindowWatcher::scan() {
    Found found{GetCurrentProcessId(), {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    {
        // Forget windows that are gone, so a reused handle is seen afresh.
        std::lock_guard<std::mutex> guard(lock_);
        done_.erase(std::remove_if(done_.begin(), done_.end(),
                                   [&](HWND w) {
                                       return std::find(found.windows.begin(), found.windows.end(), w) ==
                                              found.windows.end();
                                   }),
                    done_.end());
    }
    for (HWND window : found.windows) {
        std::string caption = windowText(window);
        Handler handler;
        // Windows gives a message box's text the id 0xFFFF, Wine 100.
        int textId = GetDlgItem(window, 0xFFFF) != nullptr ? 0xFFFF : 100;
        // Text and an OK button alone would also fit other dialogs, so a window with control 2,
        // 1000 or 1042 is ruled out.
        bool isMessageBox = GetDlgItem(window, textId) != nullptr && GetDlgItem(window, IDOK) != nullptr &&
                            GetDlgItem(window, 2) == nullptr && GetDlgItem(window, 1000) == nullptr &&
                            GetDlgItem(window, 1042) == nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (std::find(done_.begin(), done_.end(), window) != done_.end()) continue;
            // There is no break, so of two handlers for one caption the later one wins. It is
            // copied so that the call below can run without the lock.
            for (auto& entry : handlers_) {
                if (entry.first == caption) handler = entry.second;
            }
        }
        if (handler) {
            // A handler that returns false is offered the window again at the next scan.
            if (handler(window)) {
                std::lock_guard<std::mutex> guard(lock_);
                done_.push_back(window);
            }
            continue;
        }
        if (answer_ && isMessageBox) {
            SeenMessage seen{caption, dialogItemText(window, textId)};
            {
                std::lock_guard<std::mutex> guard(lock_);
                messages_.push_back(seen);
                // Marked done before OK is posted, so a box still closing at the next scan is not
                // counted twice, and its text is already in messages_ when the code that showed
                // the box goes on.
                done_.push_back(window);
            }
            if (print_) {
                std::printf("MESSAGE [%s] %s\n", seen.caption.c_str(), seen.text.c_str());
                std::fflush(stdout);
            }
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        }
    }
}
