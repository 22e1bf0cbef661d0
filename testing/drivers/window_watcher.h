// A watcher thread that finds this process's dialog windows (class #32770)
// the way a person looks at the screen, and acts on them: message boxes are
// recorded and answered with OK; other dialogs go to handlers that tests and
// tools register by caption. Used by the stand-in host and the Wine tests.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenMessage {
    std::string caption;
    std::string text;
};

class WindowWatcher {
public:
    // Called on the watcher thread for every new visible dialog of this
    // process whose caption matches; returns true when it is done with the
    // window (it is then not offered again).
    using Handler = std::function<bool(HWND dialog)>;

    // answerMessageBoxes: press OK on every message box (a dialog with the
    // static text 0xFFFF) and record it.
    explicit WindowWatcher(bool answerMessageBoxes = true, bool printMessages = false);
    ~WindowWatcher();
    WindowWatcher(const WindowWatcher&) = delete;
    WindowWatcher& operator=(const WindowWatcher&) = delete;

    void onDialog(const std::string& caption, Handler handler);
    std::vector<SeenMessage> messages();
    void clearMessages();
    // Waits until n message boxes were seen, at most timeoutMs.
    bool waitForMessages(size_t n, int timeoutMs);

    // Helpers for handlers.
    static std::string windowText(HWND window);
    static std::string dialogItemText(HWND dialog, int id);

private:
    void run();
    void scan();

    bool answer_;
    bool print_;
    bool stop_ = false;
    std::mutex lock_;
    std::vector<SeenMessage> messages_;
    std::vector<std::pair<std::string, Handler>> handlers_;
    std::vector<HWND> done_;
    std::thread thread_;
};
