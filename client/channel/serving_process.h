// The process that serves a channel, so that a client can wait for a reply
// as long as that process lives and notice at once when it has ended. The
// serving process owns a status window ("Premiere Plugin") and holds the
// channel's shared section: a thread of its own looks at the processes that
// own such windows for the one that holds "Tarnello__data__NAME", which
// needs nothing of the window's thread (a serving thread that is rendering
// answers no message), and else for the window whose control 1000 shows
// IPCSource("NAME"). It keeps looking, about once a second, until it has
// found the process. Until then, the processes whose status windows could
// be the channel's are kept, so that the end of all of them tells that the
// serving one has ended. Any thread may ask for the handle.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class ServingProcess {
public:
    // Starts looking for the process serving `channel`, on a thread of its
    // own: nothing waits for the look.
    explicit ServingProcess(const std::string& channel);
    // Never waits for a look in progress (a status window that is slow to
    // answer would hold the client's exit): the thread ends on its own.
    ~ServingProcess();
    ServingProcess(const ServingProcess&) = delete;
    ServingProcess& operator=(const ServingProcess&) = delete;

    // A handle to wait on (SYNCHRONIZE), or nullptr while not known: the
    // process found, or else the one process left whose status
    // window could be the channel's (the serving process is always among
    // those: see candidatesEnded).
    HANDLE handle() const;
    // While not found: true once every process that owns a status window
    // that could be this channel's (its text not shown yet, or its thread
    // too busy to answer; a window that shows another channel's line is
    // not) has ended. Looks begin after the channel has answered, when its
    // status window exists, so the serving process is among them.
    bool candidatesEnded() const;
    // The found process's status window, or nullptr while not found.
    HWND window() const;

    // What the looking thread and the client share; it lives as long as
    // either holds it.
    struct Search;

private:
    std::shared_ptr<Search> search_;
};

// The channels served now, sorted: those whose data sections exist and say
// "TRNL", read from the system's directory of named objects, so that neither
// a busy serving thread nor a quiet one (which the system takes for hung)
// leaves one out. Where that directory cannot be read, the channels the
// status windows show, less any window too busy to answer within a moment.
std::vector<std::string> servedChannels();

// The status window of the process that serves `channel` (it holds the
// channel's data section), or nullptr; found with no message to the window.
HWND statusWindowOf(const std::string& channel);
// A static text of a status window (a count, "   105"), read without a
// message: its thread may be busy rendering. "" where there is no such control.
std::string statusControlText(HWND window, int id);

// The one served name that equals `typed` when letters' case is ignored
// (in the system's code page, so beyond ASCII too), or "" when none or
// several do.
std::string caseOnlyMatch(const std::string& typed, const std::vector<std::string>& served);
