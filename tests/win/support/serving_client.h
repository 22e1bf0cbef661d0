// Helpers of the serving tests under Wine: a minimal client of one channel
// that opens the plug-in's named objects from this process exactly as a
// real client would, the stand-in host started to serve, and the status
// window found and operated the way a user would.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "serving/shared_block.h"
#include "support/test_support.h"
#include "window_watcher.h"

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
    bool connect(const std::string& name, int timeoutMs = 10000) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (tryOpen(name) && (view_->magic == sharedMagicOpen || view_->magic == sharedMagicGone)) return true;
            disconnect();
            Sleep(20);
        }
        return false;
    }
    void disconnect() {
        if (view_ != nullptr) UnmapViewOfFile(view_);
        for (HANDLE* h : {&mutex_, &request_, &reply_, &section_}) {
            if (*h != nullptr) CloseHandle(*h);
            *h = nullptr;
        }
        view_ = nullptr;
    }
    // One exchange: writes the request, signals it and waits for the reply.
    bool request(int32_t type, int32_t p1 = 0, int32_t p2 = 0, int timeoutMs = 10000) {
        view_->requestType = type;
        view_->param1 = p1;
        view_->param2 = p2;
        SetEvent(request_);
        return WaitForSingleObject(reply_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
    }
    // Signals a request without waiting for its reply.
    void post(int32_t type, int32_t p1 = 0) {
        view_->requestType = type;
        view_->param1 = p1;
        SetEvent(request_);
    }
    bool waitReply(int timeoutMs) { return WaitForSingleObject(reply_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0; }
    // Waits until the plug-in has closed the channel.
    bool waitGone(int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 20) {
            if (view_->magic == sharedMagicGone) return true;
            Sleep(20);
        }
        return view_->magic == sharedMagicGone;
    }
    SharedBlock& block() { return *view_; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(view_); }
    size_t viewBytes() const { return viewBytes_; }
    std::vector<unsigned char> payload(size_t n) const {
        return std::vector<unsigned char>(bytes() + sharedHeaderBytes, bytes() + sharedHeaderBytes + n);
    }

private:
    bool tryOpen(const std::string& name) {
        mutex_ = OpenMutexA(SYNCHRONIZE, FALSE, ("Tarnello__semaphore__" + name).c_str());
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
};

// The control texts of the status window, read without sending it a
// message (its thread only answers sent messages when it pumps).
inline std::string controlText(HWND dialog, int id) { return WindowWatcher::dialogItemText(dialog, id); }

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
inline HWND findStatusWindow(const ChildProcess& host, int timeoutMs = 10000) {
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

}  // namespace wintest
