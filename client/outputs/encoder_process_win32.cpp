#include "client/outputs/encoder_process.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "client/cli/encoder_command.h"

EncoderProcess::~EncoderProcess() {
    if (process_ != nullptr) {
        finish();
        CloseHandle(process_);
    }
}

bool EncoderProcess::start(const std::vector<std::string>& words, std::string& error) {
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &plain, 1 << 20)) {
        error = "cannot make a pipe for the encoder (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Only the read end goes to the encoder: it must see the pipe's end when
    // the client closes the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    std::fflush(stdout);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::string line = commandLineOf(words);
    const bool ok =
        CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != 0;
    const DWORD failure = GetLastError();
    CloseHandle(readEnd);
    if (!ok) {
        CloseHandle(writeEnd);
        error = "cannot start the encoder " + words[0] + " (error " + std::to_string(failure) + ")";
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    // From now on what goes to standard output goes to the encoder.
    savedStdout_ = _dup(_fileno(stdout));
    const int pipeFd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY | _O_WRONLY);
    _dup2(pipeFd, _fileno(stdout));
    _close(pipeFd);
    _setmode(_fileno(stdout), _O_BINARY);
    return true;
}

int EncoderProcess::finish() {
    if (process_ == nullptr) return 0;
    if (savedStdout_ >= 0) {
        std::fflush(stdout);
        // The pipe's last write handle goes: the encoder reads the end.
        _dup2(savedStdout_, _fileno(stdout));
        _close(savedStdout_);
        savedStdout_ = -1;
    }
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}
