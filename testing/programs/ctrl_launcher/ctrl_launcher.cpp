// ctrl-launcher.exe GO KIND: starts the command line in the environment
// variable CTRL_LAUNCHER_COMMAND in a process group of its own, on a console
// that it shares with it, and once the named event GO is signalled delivers
// the console event KIND to that group the way a user's keys do:
// c (Ctrl-C) or break (Ctrl-Break) through GenerateConsoleCtrlEvent; close
// (the console window closed) cannot be sent so, and goes through the
// hook of the client's test build, tarnello-client-hooked.exe
// (TARNELLO_CLIENT_CTRL_HOOK=KIND:NAME), as does a
// Ctrl-Break that the system does not deliver. Prints what it did, and ends
// with the started process's exit code (99 when it could not start it).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(const char* text, DWORD error = 0) {
    std::fprintf(stderr, "ctrl-launcher: %s", text);
    if (error != 0) std::fprintf(stderr, " (error %lu)", static_cast<unsigned long>(error));
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

bool signalHook() {
    const char* hook = std::getenv("TARNELLO_CLIENT_CTRL_HOOK");
    const char* colon = hook != nullptr ? std::strchr(hook, ':') : nullptr;
    if (colon == nullptr) return false;
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, colon + 1);
    const bool ok = event != nullptr && SetEvent(event);
    if (event != nullptr) CloseHandle(event);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = std::getenv("CTRL_LAUNCHER_COMMAND");
    if (argc != 3 || command == nullptr) {
        say("usage: ctrl-launcher GO c|break|close, with CTRL_LAUNCHER_COMMAND set");
        return 99;
    }
    const std::string kind = argv[2];
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, argv[1]);
    // The standard handles stay those this process was given; a console
    // of its own, which the started process shares, carries the events.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (!AllocConsole()) say("no console of its own", GetLastError());
    SetConsoleCtrlHandler(nullptr, TRUE);  // this process ignores Ctrl-C
    SetStdHandle(STD_ERROR_HANDLE, err);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    std::string line = command;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &child)) {
        say("cannot start the command", GetLastError());
        return 99;
    }
    CloseHandle(child.hThread);
    HANDLE both[2] = {go, child.hProcess};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) {
        if (kind == "c" || kind == "break") {
            const DWORD event = kind == "c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
            if (GenerateConsoleCtrlEvent(event, child.dwProcessId)) {
                say(kind == "c" ? "Ctrl-C delivered" : "Ctrl-Break delivered");
            } else {
                say("the system did not deliver the event", GetLastError());
                say(signalHook() ? "signalled the test hook instead" : "no test hook to signal");
            }
        } else {
            say(signalHook() ? "console close: signalled the test hook" : "no test hook to signal");
        }
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(child.hProcess, &code);
    return static_cast<int>(code);
}
