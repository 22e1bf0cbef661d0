// Helpers of the serving tests under Wine: a minimal client of one channel
// that opens the plug-in's named objects from this process exactly as a
// real client would, the stand-in host started to serve, and the status
// window found and operated the way a user would.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/shared_block.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"
#include "drivers/window_watcher.h"

namespace wintest {

class ChannelClient {
public:
    ChannelClient() = default;
    ~ChannelClient() { disconnect(); }
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    // Opens the four objects of the channel, waiting up to timeoutMs for
    // them to appear.
    // The objects exist a moment before the plug-in has written the fresh
    // block, so the channel counts as there once the magic is written.
    bool connect(const std::string& name, int timeoutMs = 30000) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (tryOpen(name) && (view_->magic == sharedMagicOpen || view_->magic == sharedMagicGone)) return true;
            disconnect();
            Sleep(20);
        }
        return false;
    }
    void disconnect() {
        done();
        if (view_ != nullptr) UnmapViewOfFile(view_);
        for (HANDLE* h : {&mutex_, &request_, &reply_, &section_}) {
            if (*h != nullptr) CloseHandle(*h);
            *h = nullptr;
        }
        view_ = nullptr;
    }
    // One exchange as a polite client makes it: takes the channel's mutex,
    // writes the request, signals it and waits for the reply. The mutex stays
    // held, so that no other client's request overwrites the reply while the
    // test reads it, until done(), the next request or disconnect().
    bool request(int32_t type, int32_t p1 = 0, int32_t p2 = 0, int timeoutMs = 30000) {
        if (!take(timeoutMs)) return false;
        view_->requestType = type;
        view_->param1 = p1;
        view_->param2 = p2;
        SetEvent(request_);
        if (WaitForSingleObject(reply_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) return true;
        done();
        return false;
    }
    // The reply has been read: other clients may have the channel.
    void done() {
        if (holding_) ReleaseMutex(mutex_);
        holding_ = false;
    }
    // Signals a request without the mutex and without waiting for its reply.
    void post(int32_t type, int32_t p1 = 0) {
        done();
        view_->requestType = type;
        view_->param1 = p1;
        SetEvent(request_);
    }
    bool waitReply(int timeoutMs) {
        return WaitForSingleObject(reply_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
    }
    // Waits until the plug-in has closed the channel.
    bool waitGone(int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (view_->magic == sharedMagicGone) return true;
            Sleep(20);
        }
        return view_->magic == sharedMagicGone;
    }
    // Waits until another client's request of this type stands in the block
    // (a client waiting for a segment that is not served yet).
    bool waitPendingRequest(int32_t type, int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (view_->requestType == type) return true;
            Sleep(20);
        }
        return view_->requestType == type;
    }
    SharedBlock& block() { return *view_; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(view_); }
    size_t viewBytes() const { return viewBytes_; }
    std::vector<unsigned char> payload(size_t n) const {
        return std::vector<unsigned char>(bytes() + sharedHeaderBytes, bytes() + sharedHeaderBytes + n);
    }

private:
    bool take(int timeoutMs) {
        done();
        const DWORD r = WaitForSingleObject(mutex_, static_cast<DWORD>(timeoutMs));
        holding_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        return holding_;
    }
    bool tryOpen(const std::string& name) {
        mutex_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ("Tarnello__semaphore__" + name).c_str());
        request_ = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, ("Tarnello__request__" + name).c_str());
        reply_ = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, ("Tarnello__reply__" + name).c_str());
        section_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, ("Tarnello__data__" + name).c_str());
        if (mutex_ == nullptr || request_ == nullptr || reply_ == nullptr || section_ == nullptr) return false;
        view_ = static_cast<SharedBlock*>(MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (view_ == nullptr) return false;
        MEMORY_BASIC_INFORMATION info;
        viewBytes_ = VirtualQuery(view_, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
        return true;
    }

    HANDLE mutex_ = nullptr;
    HANDLE request_ = nullptr;
    HANDLE reply_ = nullptr;
    HANDLE section_ = nullptr;
    SharedBlock* view_ = nullptr;
    size_t viewBytes_ = 0;
    bool holding_ = false;
};

// The control texts of the status window, read without sending it a
// message (its thread only answers sent messages when it pumps).
inline std::string controlText(HWND dialog, int id) { return WindowWatcher::dialogItemText(dialog, id); }

// Reads a control's text the way the dialog itself answers: WM_GETTEXT,
// sent from a helper thread while posted WM_NULLs wake the serve loop, whose
// wait does not return for sent messages. Edit controls need this.
inline std::string sentText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    char text[512] = {};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 10000,
                            &result);
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) {
        PostMessageA(dialog, WM_NULL, 0, 0);
        Sleep(20);
    }
    sender.join();
    return text;
}

struct StatusWindowSearch {
    DWORD process;
    HWND found;
};

inline BOOL CALLBACK matchStatusWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<StatusWindowSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window) &&
        WindowWatcher::windowText(window) == "Premiere Plugin") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible "Premiere Plugin" window of the host process (tests run side
// by side, each with its own host), waiting up to timeoutMs.
inline HWND findStatusWindow(const ChildProcess& host, int timeoutMs = 30000) {
    StatusWindowSearch search{host.processId(), nullptr};
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        EnumWindows(matchStatusWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(20);
    }
    return nullptr;
}

// Waits until a control shows the text.
inline bool waitControlText(HWND dialog, int id, const std::string& text, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (controlText(dialog, id) == text) return true;
        Sleep(20);
    }
    return false;
}

// A user's click on "Stop serving": posted, because the serve loop's wait
// wakes for posted messages only.
inline void clickStopServing(HWND dialog) { PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0); }
inline void clickCloseBox(HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); }
inline void pressEnter(HWND dialog) { PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0); }

// A settings block file made by the stand-in host; settings are key=value
// pairs of its make-block command.
inline std::string makeBlock(const std::string& dir, const std::string& settings) {
    std::string block = dir + "\\settings.blk";
    run(quote(hostPath()) + " make-block " + quote(block) + " " + settings);
    return block;
}

// The stand-in host serving an export: "compile" with the given options.
inline std::string hostCompile(const std::string& options) {
    return quote(hostPath()) + " compile " + quote(pluginPath()) + " " + options;
}

// One serving compile of the stand-in host: a scratch directory, the
// settings block, the host process with its call log, and its end by the
// "Stop serving" button.
class ServingHost {
public:
    // settings: key=value pairs of make-block; options: more host options.
    // No client script unless the settings ask for one (script=1), so that
    // only tests holding the drive_c lock write c:\part0.trn.
    // With pipeInput the host reads its standard input from the test.
    ServingHost(const std::string& scratch, const std::string& settings, const std::string& options,
                bool pipeInput = false)
        : dir_(scratchDir(scratch)), callLog_(dir_ + "\\calls.log"), textLog_(dir_ + "\\texts.log") {
        std::string block = makeBlock(dir_, "script=0 " + settings);
        process_ =
            std::make_unique<ChildProcess>(hostCompile("--block " + quote(block) + " --call-log " + quote(callLog_) +
                                                       " --text-log " + quote(textLog_) + " " + options),
                                           pipeInput);
    }
    ChildProcess& process() { return *process_; }
    const std::string& dir() const { return dir_; }
    // Clicks "Stop serving" in the host's status window once; true when the
    // window was there.
    bool clickStop() {
        HWND status = findStatusWindow(*process_);
        if (status == nullptr) return false;
        clickStopServing(status);
        return true;
    }
    // Stops the last segment and waits for the compile to return; its output.
    std::string finish() {
        clickStop();
        process_->wait(30000);
        return process_->output();
    }
    // The frames the plug-in asked the host for, in order.
    std::vector<int32_t> videoCalls() const { return calls("video"); }
    std::vector<int32_t> calls(const std::string& kind) const {
        std::istringstream in(readText(callLog_));
        std::vector<int32_t> values;
        std::string word;
        long value = 0;
        while (in >> word >> value) {
            if (word == kind) values.push_back(static_cast<int32_t>(value));
        }
        return values;
    }

    // One text the status window showed, as the host's thread saw it go in.
    struct ShownText {
        DWORD ticks;
        int controlId;     // 0: a mouse movement the host posted; -1: a message taken off the queue
        std::string text;  // the text shown, or the message's number
    };
    // Every text the status window showed so far, in order, with the mouse
    // movements posted by --mouse-at-text and the messages the host's thread
    // took off its queue among them.
    std::vector<ShownText> shownTexts() const {
        std::vector<ShownText> shown;
        std::istringstream in(readText(textLog_));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            ShownText t{};
            std::string id;
            if (!(fields >> t.ticks >> id)) continue;
            if (id == "message") {
                t.controlId = -1;
                fields >> t.text;
            } else if (id != "mouse") {
                t.controlId = std::atoi(id.c_str());
                std::getline(fields, t.text);
                if (!t.text.empty()) t.text.erase(0, 1);  // the separating space
            }
            shown.push_back(t);
        }
        return shown;
    }
    // The texts one control showed, in order.
    std::vector<std::string> shownTexts(int controlId) const {
        std::vector<std::string> texts;
        for (const ShownText& t : shownTexts()) {
            if (t.controlId == controlId) texts.push_back(t.text);
        }
        return texts;
    }

private:
    std::string dir_;
    std::string callLog_;
    std::string textLog_;
    std::unique_ptr<ChildProcess> process_;
};

inline std::vector<int32_t> frameRange(int32_t from, int32_t to) {
    std::vector<int32_t> frames;
    for (int32_t f = from; f <= to; ++f) frames.push_back(f);
    return frames;
}

// True when the rows at pixels (rowBytes apart) hold the stand-in host's
// synthetic frame.
inline bool isSyntheticFrame(const unsigned char* pixels, int32_t frame, int32_t width, int32_t height,
                             int32_t rowBytes) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t value;
            std::memcpy(&value, pixels + static_cast<size_t>(y) * rowBytes + 4 * x, 4);
            if (value != synthetic::pixel(frame, x, y)) return false;
        }
    }
    return true;
}

inline bool isFilled(const unsigned char* bytes, size_t count, unsigned char value) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

}  // namespace wintest
