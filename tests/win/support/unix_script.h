// A /bin/sh script of the machine outside Wine, started from a Wine test the
// way Wine starts any Unix program: for pipelines between the real client
// (run through "wine" again inside the script) and the independent readers
// (ffprobe, ffmpeg). The script's output and exit status land in files beside
// it, each renamed into place when complete: its process handle may signal
// before the program ends, and it gets NUL, not a pipe of ours, for its
// standard handles (with a pipe, this process's later children were seen
// to deliver no output through theirs).
#pragma once

#include <windows.h>

#include <string>

#include "support/test_support.h"

namespace wintest {

// The Unix path of a Windows path, from Wine's own kernel32 export.
inline std::string unixPath(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return {};
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH);
    char* path = toUnix(wide);
    if (path == nullptr) return {};
    std::string result = path;
    HeapFree(GetProcessHeap(), 0, path);
    return result;
}

// The Windows path of a Unix path, from Wine's own kernel32 export.
inline std::string windowsPathOf(const std::string& unixPath) {
    using ToDos = WCHAR*(CDECL*)(LPCSTR);
    auto toDos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (toDos == nullptr) return {};
    WCHAR* wide = toDos(unixPath.c_str());
    if (wide == nullptr) return {};
    char path[MAX_PATH] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, path, MAX_PATH, nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, wide);
    return path;
}

// A word for the shell, in single quotes (any quote inside escaped).
inline std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

class UnixScript {
public:
    // Writes dir\name.sh (dir a Windows path) and starts it in dir, with no
    // standard input.
    UnixScript(const std::string& dir, const std::string& name, const std::string& body)
        : out_(dir + "\\" + name + ".out"), status_(dir + "\\" + name + ".status") {
        DeleteFileA(out_.c_str());
        DeleteFileA(status_.c_str());
        const std::string out = shellWord(unixPath(out_));
        const std::string status = shellWord(unixPath(status_));
        const std::string script = "cd " + shellWord(unixPath(dir)) + " || exit 1\n(\n" + body + "\n) > " + out +
                                   ".part 2>&1 </dev/null\necho $? > " + status + ".part\nmv " + out + ".part " + out +
                                   "\nmv " + status + ".part " + status + "\n";
        const std::string path = dir + "\\" + name + ".sh";
        writeBytes(path, script.data(), script.size());
        // Standard handles on NUL: no pipe of this process reaches the script.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
        PROCESS_INFORMATION info{};
        std::string line = "/bin/sh " + quote(unixPath(path));
        if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    }
    // Waits until the script has ended; false after timeoutMs.
    bool wait(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs && !fileExists(status_); waited += 50) Sleep(50);
        return fileExists(status_);
    }
    int exitCode() const { return fileExists(status_) ? std::atoi(readText(status_).c_str()) : -1; }
    std::string output() const { return readText(out_); }

private:
    std::string out_;
    std::string status_;
};

}  // namespace wintest
