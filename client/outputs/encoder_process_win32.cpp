#include "client/outputs/encoder_process.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "client/outputs/encoder_command.h"

namespace {

// The system's words for an error, without the line's end and the full stop
// (and a "%1" as the program's name).
std::string systemWords(DWORD error, const std::string& program) {
    char buffer[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                   buffer, sizeof buffer, nullptr);
    std::string words(buffer, n);
    while (!words.empty() &&
           (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' || words.back() == '.')) {
        words.pop_back();
    }
    const size_t insert = words.find("%1");
    if (insert != std::string::npos) words.replace(insert, 2, program);
    return words;
}

// The file CreateProcess would start for the program's name: with ".exe"
// added when the name has no extension, then as given; in the client's
// folder, the current folder, the system's folders and PATH, or where the
// name's own folder says. Empty (error set) when there is none.
std::string programPath(const std::string& name, DWORD& error) {
    char path[MAX_PATH * 4];
    for (const char* extension : {".exe", static_cast<const char*>(nullptr)}) {
        SetLastError(0);
        const DWORD n = SearchPathA(nullptr, name.c_str(), extension, sizeof path, path, nullptr);
        if (n > 0 && n < sizeof path) return path;
        error = GetLastError();
    }
    if (error == 0) error = ERROR_FILE_NOT_FOUND;
    return {};
}

}  // namespace

bool EncoderProcess::checkProgram(const std::vector<std::string>& words, const std::string& pipeStart,
                                  std::string& error) {
    DWORD failure = 0;
    const std::string path = programPath(words[0], failure);
    if (path.empty()) {
        error = cannotStartText(words[0], failure, systemWords(failure, words[0]));
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be read is left to CreateProcess to judge.
    if (file == INVALID_HANDLE_VALUE) return true;
    unsigned char head[2] = {};
    DWORD read = 0;
    const bool ok = ReadFile(file, head, sizeof head, &read, nullptr) != 0;
    CloseHandle(file);
    if (ok && !isWindowsProgram(path, head, read)) {
        error = notWindowsProgramText(words, path, pipeStart);
        return false;
    }
    return true;
}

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
        error = cannotStartText(words[0], failure, systemWords(failure, words[0]));
        return false;
    }
    if (info.hProcess == nullptr) {
        // Wine starts a program of the system so, with no handle to wait for
        // and without the pipe; checkProgram keeps such programs out.
        CloseHandle(writeEnd);
        error = "the encoder " + words[0] +
                " was started without a process to wait for (a program of the system "
                "under Wine): the client cannot tell when it ends";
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
