// tarnello-client-hooked.exe: the reference client with a way in for the
// console events Wine does not deliver. TARNELLO_CLIENT_CTRL_HOOK=KIND:NAME
// (KIND break or close) makes a thread wait for the named event NAME and
// then run the client's console handler with that event, as the console
// would: Wine delivers neither Ctrl-Break to a process group nor a close
// event to a console it has no window for. Otherwise the client as shipped.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/base/stop_request.h"
#include "client/cli/run_client.h"

namespace {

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
    // Made before the command starts, so that it is there to signal.
    hookTrigger = CreateEventA(nullptr, TRUE, FALSE, colon + 1);
    HANDLE thread = hookTrigger != nullptr ? CreateThread(nullptr, 0, hookThread, nullptr, 0, nullptr) : nullptr;
    if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

int main(int argc, char** argv) {
    // The handler's events exist before the hook can fire; installing again
    // in runClient does nothing.
    stopRequest::install();
    startHook();
    return runClient(argc, argv);
}
