#include "client/channel/stop_request.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE stopEvent = nullptr;
HANDLE finishedEvent = nullptr;
// The system ends the process about 5 s after a close event is delivered.
constexpr DWORD closeGraceMs = 4500;

// Test hook: TARNELLO_CLIENT_CTRL_HOOK=break:NAME or close:NAME. A thread
// waits for the named event NAME and then runs the handler with that console
// event, as the console would: Wine delivers neither Ctrl-Break to a process
// group nor a close event to a console it has no window for.
HANDLE hookTrigger = nullptr;
DWORD hookKind = CTRL_BREAK_EVENT;

DWORD WINAPI hookThread(LPVOID) {
    if (WaitForSingleObject(hookTrigger, INFINITE) == WAIT_OBJECT_0) stopRequest::onConsoleEvent(hookKind);
    return 0;
}

void startHook() {
    const char* value = std::getenv("TARNELLO_CLIENT_CTRL_HOOK");
    const char* colon = value != nullptr ? std::strchr(value, ':') : nullptr;
    if (colon == nullptr) return;
    hookKind = std::string(value, colon) == "close" ? CTRL_CLOSE_EVENT : CTRL_BREAK_EVENT;
    // Made here, before the command starts, so that it is there to signal.
    hookTrigger = CreateEventA(nullptr, TRUE, FALSE, colon + 1);
    HANDLE thread = hookTrigger != nullptr ? CreateThread(nullptr, 0, hookThread, nullptr, 0, nullptr) : nullptr;
    if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

namespace stopRequest {

BOOL WINAPI onConsoleEvent(DWORD kind) {
    SetEvent(stopEvent);
    // The process ends when the handler returns from these: hold it until
    // the outputs are finished.
    if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(finishedEvent, closeGraceMs);
    }
    return TRUE;
}

void install() {
    if (stopEvent != nullptr) return;
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    finishedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    startHook();
}

HANDLE event() { return stopEvent; }

bool requested() { return stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

void outputsFinished() {
    if (finishedEvent != nullptr) SetEvent(finishedEvent);
}

}  // namespace stopRequest
