// shell-pipe.exe COMMAND | COMMAND: runs two command lines at once, the
// first's standard output on a pipe into the second's standard input, as a
// Windows shell's "|" does, and ends with the second's exit code, as the
// shell's %ERRORLEVEL% is. (Wine's cmd.exe runs the two sides of "|" one
// after the other through a temporary file, so it shows no pipe.) The pipe
// has the system's default size, as CreatePipe gives it for size 0. Both
// sides write their standard error where this process does; at the end a
// line "shell-pipe: exit codes A B" on standard error gives both codes
// (99: the side could not start).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// This program's command line after its own name.
std::string arguments() {
    const std::string line = GetCommandLineA();
    size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        i = line.find('"', 1);
        i = i == std::string::npos ? line.size() : i + 1;
    } else {
        i = line.find_first_of(" \t");
        if (i == std::string::npos) i = line.size();
    }
    return line.substr(i);
}

HANDLE start(const std::string& command, HANDLE in, HANDLE out) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::string line = command;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        std::fprintf(stderr, "shell-pipe: cannot start %s (error %lu)\n", command.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

DWORD exitCodeOf(HANDLE process) {
    if (process == nullptr) return 99;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

}  // namespace

int main() {
    // The first "|" outside double quotes splits the two commands.
    const std::string line = arguments();
    bool quoted = false;
    size_t bar = std::string::npos;
    for (size_t i = 0; i < line.size() && bar == std::string::npos; ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '|' && !quoted) bar = i;
    }
    if (bar == std::string::npos) {
        std::fprintf(stderr, "usage: shell-pipe COMMAND | COMMAND\n");
        return 99;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 99;
    // Each side inherits its own end only: the reader sees the pipe's end
    // once the writer has exited.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE writer = start(trimmed(line.substr(0, bar)), GetStdHandle(STD_INPUT_HANDLE), writeEnd);
    CloseHandle(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    HANDLE reader = start(trimmed(line.substr(bar + 1)), readEnd, GetStdHandle(STD_OUTPUT_HANDLE));
    CloseHandle(readEnd);
    const DWORD readerCode = exitCodeOf(reader);
    const DWORD writerCode = exitCodeOf(writer);
    std::fprintf(stderr, "shell-pipe: exit codes %lu %lu\n", static_cast<unsigned long>(writerCode),
                 static_cast<unsigned long>(readerCode));
    return static_cast<int>(readerCode);
}
