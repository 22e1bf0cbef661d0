// A command (the reference client) started under ctrl-launcher.exe
// (testing/programs/ctrl_launcher), which delivers the console event `kind`
// (c, break, close) to its process group once go() is called, the way a
// user's keys do; for break and close, through the hook of the client's test
// build (tarnello-client-hooked.exe) when the command line starts that one.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "support/test_support.h"

namespace wintest {

class LaunchedClient {
public:
    // tag names the launcher's go event and the client's test hook.
    LaunchedClient(const std::string& tag, const std::string& kind, const std::string& commandLine)
        : go_("tarnello_test_go_" + tag) {
        const std::string launcher = testProgramPath("ctrl-launcher");
        const std::string hook = kind + ":tarnello_test_hook_" + tag;
        SetEnvironmentVariableA("CTRL_LAUNCHER_COMMAND", commandLine.c_str());
        SetEnvironmentVariableA("TARNELLO_CLIENT_CTRL_HOOK", hook.c_str());
        process_ = std::make_unique<ChildProcess>(quote(launcher) + " " + go_ + " " + kind);
        SetEnvironmentVariableA("CTRL_LAUNCHER_COMMAND", nullptr);
        SetEnvironmentVariableA("TARNELLO_CLIENT_CTRL_HOOK", nullptr);
    }
    ChildProcess& process() { return *process_; }
    bool go() {
        HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, go_.c_str());
        const bool ok = event != nullptr && SetEvent(event);
        if (event != nullptr) CloseHandle(event);
        return ok;
    }

private:
    std::string go_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace wintest
