/*
 * Starts a program with redirected standard handles and collects what it writes through a pipe.
 * start() launches the process and then a reader thread, which splits the bytes into lines until
 * the pipe ends; wait() joins that thread before it takes the exit code, so the lines are complete
 * by then. The mutex guards the stored lines, which both threads touch. The free functions find
 * programs and check their format.
 */
#include "client/encode/child_process.h"

#include <cstring>

#include "client/outputs/encoder_command.h"

namespace {

constexpr size_t keptLines = 12;

void inheritable(HANDLE h, bool on) {
    if (h != nullptr) SetHandleInformation(h, HANDLE_FLAG_INHERIT, on ? HANDLE_FLAG_INHERIT : 0);
}

}  // namespace

// The order matters: the reader uses the members, so it must be joined before they go, and the
// process handle is closed last because wait() still needs it.
ChildProcess::~ChildProcess() {
    if (running()) terminate();
    if (process_ != nullptr) wait();
    if (reader_.joinable()) reader_.join();
    if (process_ != nullptr) CloseHandle(process_);
}

bool ChildProcess::start(const std::vector<std::string>& words, HANDLE input, HANDLE output, bool keepOutput,
                         LineCallback onLine, std::string& error) {
    keepAll_ = keepOutput;
    onLine_ = std::move(onLine);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16)) {
        error = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input != nullptr ? input : nul;
    startup.hStdOutput = keepOutput ? writeEnd : output != nullptr ? output : nul;
    startup.hStdError = writeEnd;
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) inheritable(h, true);
    PROCESS_INFORMATION info{};
    // CreateProcessA takes a writable command line, hence a string of its own.
    std::string line = commandLineOf(words);
    const bool ok =
        CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != 0;
    // Read at once, since the handle calls below may overwrite the error.
    const DWORD failure = GetLastError();
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) inheritable(h, false);
    // The child has its own copy. With this one left open the pipe would never end, and wait()
    // would block on joining the reader.
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) {
        CloseHandle(readEnd);
        error = "cannot start " + words[0] + " (error " + std::to_string(failure) + ")";
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    reader_ = std::thread([this, readEnd] { read(readEnd); });
    return true;
}

void ChildProcess::read(HANDLE pipe) {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    // The callback runs before the line is stored and outside the lock, so it may call lines(),
    // but will not find this line there yet.
    auto emit = [this](std::string text) {
        if (text.empty()) return;
        if (onLine_) onLine_(text);
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(text));
        if (!keepAll_ && lines_.size() > keptLines) lines_.erase(lines_.begin());
    };
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            const char c = buffer[i];
            // A carriage return ends a line too, so a progress line rewritten in place arrives at
            // each update. "a\r\n" gives "a" and an empty text, which emit drops.
            if (c == '\n' || c == '\r') {
                emit(pending);
                pending.clear();
            } else {
                pending += c;
            }
        }
    }
    // The last line may have come without a line end.
    emit(pending);
    CloseHandle(pipe);
}

bool ChildProcess::running() const { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

// Returns -1 when nothing was started. A second call gives the same code again, as the handle
// stays open until the destructor.
int ChildProcess::wait() {
    if (process_ == nullptr) return -1;
    WaitForSingleObject(process_, INFINITE);
    // The pipe ends when every process holding its write end has ended.
    if (reader_.joinable()) reader_.join();
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

void ChildProcess::terminate() {
    if (running()) TerminateProcess(process_, 1);
}

// Returns a copy, because the reader may still be adding lines.
std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string programPath(const std::string& name) {
    char found[MAX_PATH * 2] = {};
    if (name.find_first_of("\\/:") != std::string::npos) {
        // With "tools\enc" the name is tried as it stands, then as "tools\enc.exe"; a folder of
        // that name does not count.
        for (const std::string& path : {name, name + ".exe"}) {
            const DWORD a = GetFileAttributesA(path.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return GetFullPathNameA(path.c_str(), sizeof found, found, nullptr) > 0 ? found : path;
            }
        }
        return "";
    }
    if (SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr) == 0) return "";
    return found;
}

bool isWindowsProgram(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    unsigned char header[64] = {};
    DWORD got = 0;
    bool ok = ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header && header[0] == 'M' &&
              header[1] == 'Z';
    if (ok) {
        LONG offset = 0;
        // The four bytes at 60 of the MZ header give the file offset of the PE signature; memcpy
        // avoids an unaligned read.
        std::memcpy(&offset, header + 60, 4);
        unsigned char pe[4] = {};
        ok = SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
             ReadFile(file, pe, 4, &got, nullptr) && got == 4 && std::memcmp(pe, "PE\0\0", 4) == 0;
    }
    CloseHandle(file);
    return ok;
}

std::string ownPath() {
    char path[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}
