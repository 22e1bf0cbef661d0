// The process that serves a channel, so that a client can wait for a reply
// as long as that process lives and notice at once when it has ended. It is
// found by the plug-in's status window ("Premiere Plugin"): the window
// belongs to the serving process and its control 1000 shows the channel's
// command line, IPCSource("NAME"). The text is written at the window's timed
// redraw, and a serving thread that is rendering answers no message until
// the render ends, so a thread of its own keeps looking, about once a
// second, until it has found the process. Any thread may ask for the handle.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

class ServingProcess {
public:
    // Starts looking for the process serving `channel`.
    explicit ServingProcess(std::string channel);
    ~ServingProcess();
    ServingProcess(const ServingProcess&) = delete;
    ServingProcess& operator=(const ServingProcess&) = delete;

    // A handle to wait on (SYNCHRONIZE), or nullptr while not found.
    HANDLE handle() const { return process_.load(); }
    // Waits up to timeoutMs for the process to be found while a status
    // window shows no channel yet (a serving that has just begun: the
    // window is there before the first reply, its text a moment later);
    // true when found. A signalled `stop` (may be nullptr) ends the wait.
    bool waitFound(int32_t timeoutMs, HANDLE stop);

    void lookLoop();  // the looking thread's body

private:
    // One look at the top-level windows; true when found.
    bool look();

    const std::string command_;  // IPCSource("NAME")
    std::atomic<HANDLE> process_{nullptr};
    std::atomic<bool> undecided_{false};  // the last look met a status window showing no channel yet
    std::atomic<int> looks_{0};           // looks done that did not find it
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};
