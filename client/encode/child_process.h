// A program an encode starts (a pull of the client itself, ffmpeg,
// ffprobe): its standard input and output are handles the caller gives (or
// NUL), its standard error (and with keepOutput its standard output too)
// goes through a pipe to a thread that keeps the last lines and hands each
// line to a callback. Only the handles given are inherited: they are made
// inheritable just for the CreateProcess call, so that one worker's pipe
// never leaks into another worker's processes (which would keep an encoder
// from seeing the end of its input). Started and waited for on the
// scheduler's thread; the callback runs on the reader thread.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    using LineCallback = std::function<void(const std::string&)>;

    ChildProcess() = default;
    ~ChildProcess();  // ends the program if it still runs, and waits for the reader
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // input and output may be nullptr (NUL). keepOutput: standard output
    // goes to the same pipe as standard error (output ignored), and every
    // line is kept. false and error set when the program cannot be started.
    bool start(const std::vector<std::string>& words, HANDLE input, HANDLE output, bool keepOutput, LineCallback onLine,
               std::string& error);
    HANDLE process() const { return process_; }
    bool running() const;
    // Waits for the program's end and for the reader; its exit code.
    int wait();
    void terminate();
    // The last lines it wrote on its standard error, oldest first (with
    // keepOutput: everything it wrote).
    std::vector<std::string> lines() const;

private:
    void read(HANDLE pipe);

    HANDLE process_ = nullptr;
    std::thread reader_;
    bool keepAll_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LineCallback onLine_;
};

// The program's full path: as given when it names a folder, else found on
// the PATH (".exe" added when it has no extension); "" when not found.
std::string programPath(const std::string& name);
// Whether the file is a Windows program (an MZ header leading to a PE one).
bool isWindowsProgram(const std::string& path);
// This program's own path.
std::string ownPath();
