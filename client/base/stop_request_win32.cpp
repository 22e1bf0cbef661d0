#include "client/base/stop_request.h"

namespace {

HANDLE stopEvent = nullptr;
HANDLE finishedEvent = nullptr;
// The system ends the process about 5 s after a close event is delivered.
constexpr DWORD closeGraceMs = 4500;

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
}

HANDLE event() { return stopEvent; }

bool requested() { return stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

void outputsFinished() {
    if (finishedEvent != nullptr) SetEvent(finishedEvent);
}

}  // namespace stopRequest
