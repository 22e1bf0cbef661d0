// Helpers of the Wine tests: where the built artifacts are, the real plug-in
// loaded into the test process, processes started and read, files on the
// prefix's drive C, and a synthetic host for in-process compiles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_api/host_records.h"

namespace wintest {

// Paths of the build tree (the directory above the test executables).
std::string buildDir();
std::string pluginPath();  // CM-Tarnello.prm
std::string hostPath();    // testing\tarnello-host.exe
std::string clientPath();  // client\tarnello-client.exe
// A program the tests start (testing/programs): name without ".exe".
std::string testProgramPath(const std::string& name);
// Where the tests' files go: a short root that does not depend on the
// checkout's path, so paths that pass through the fixed-size fields of the
// settings block and the host records (99 characters of WAV path, output
// names) fit wherever the repository was cloned.
std::string scratchRoot();
// A fresh scratch directory for one test, below scratchRoot().
std::string scratchDir(const std::string& name);

// The real plug-in, loaded into this process.
class PluginModule {
public:
    using EntryFn = int32_t(TARNELLO_CALL*)(uint32_t, HostCallbacks*, void*, int32_t);
    PluginModule();
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    HMODULE handle() const { return module_; }
    int32_t call(uint32_t selector, HostCallbacks* host, void* record, int32_t index = 0) const;

private:
    HMODULE module_ = nullptr;
    EntryFn entry_ = nullptr;
};

// A child process with its standard output (and error) read into a string.
class ChildProcess {
public:
    // commandLine is passed to CreateProcessA as it stands. With pipeInput
    // the child reads its standard input from writeInput(); otherwise it
    // shares this process's.
    explicit ChildProcess(const std::string& commandLine, bool pipeInput = false);
    ~ChildProcess();  // kills the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return process_ != nullptr; }
    DWORD processId() const { return process_ != nullptr ? GetProcessId(process_) : 0; }
    // Waits for the exit; false on time-out. The output is complete then.
    bool wait(int timeoutMs);
    int exitCode() const { return exitCode_; }
    std::string output();  // what it printed so far
    void kill();
    // Sends text to the child's standard input (pipeInput only).
    bool writeInput(const std::string& text);

    void readerLoop();  // the reader thread's body

private:
    HANDLE process_ = nullptr;
    HANDLE readPipe_ = nullptr;
    HANDLE inputPipe_ = nullptr;
    HANDLE reader_ = nullptr;
    CRITICAL_SECTION lock_;
    std::string output_;
    int exitCode_ = -1;
};

// Runs a command to its end (at most timeoutMs) and returns its output.
std::string run(const std::string& commandLine, int* exitCode = nullptr, int timeoutMs = 120000);

// The reference client run to its end with these arguments (the command
// line after the program): its exit code and all it printed.
struct ClientRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};
ClientRun runClient(const std::string& arguments, int timeoutMs = 120000);

// Quotes one argument for a command line.
std::string quote(const std::string& argument);

// Files.
std::vector<unsigned char> readBytes(const std::string& path);
std::string readText(const std::string& path);  // raw bytes, CR LF kept
bool writeBytes(const std::string& path, const void* data, size_t size);
bool fileExists(const std::string& path);

// Finds a visible top-level window by caption, of the given process or (0)
// of any; waits up to timeoutMs.
HWND findWindow(const char* caption, int timeoutMs, DWORD processId = 0);

}  // namespace wintest
