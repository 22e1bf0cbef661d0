/*
 * Runs child processes, gathers what they print, and gives the tests their paths, scratch files
 * and window lookup. A child's stdout and stderr share one pipe, which a reader thread drains into
 * a string under a lock, so a test can look at the output while the child still runs. The one-shot
 * helpers build on this: the client runner calls the general runner, which starts a child, waits
 * for it and copies its output. Paths derive from the test executable's own location, not the
 * current directory.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wintest {

// Cuts the file name and two directories off the executable's path: C:\b\tests\win\t.exe gives
// C:\b.
std::string buildDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string exe(path, n);
    std::string dir = exe.substr(0, exe.find_last_of('\\'));  // ...\tests\win
    dir = dir.substr(0, dir.find_last_of('\\'));              // ...\tests
    return dir.substr(0, dir.find_last_of('\\'));             // build tree
}

std::string pluginPath() { return buildDir() + "\\CM-Tarnello.prm"; }
std::string hostPath() { return buildDir() + "\\testing\\tarnello-host.exe"; }
std::string clientPath() { return buildDir() + "\\client\\tarnello-client.exe"; }
std::string testProgramPath(const std::string& name) { return buildDir() + "\\testing\\programs\\" + name + ".exe"; }

std::string scratchRoot() {
    // On the prefix's drive C, which lives inside this build tree: as short
    // wherever the checkout is, and private to the build's own prefix.
    static const char root[] = "C:\\scratch";
    // Fails when the directory exists already; the result is ignored, so repeated calls do no
    // harm.
    CreateDirectoryA(root, nullptr);
    return root;
}

std::string scratchDir(const std::string& name) {
    std::string dir = scratchRoot() + "\\" + name;
    // Waits for the removal, so the directory is created after the old tree is gone. On a first
    // use there is nothing to remove and the command's failure is ignored.
    run("cmd /c rmdir /s /q " + quote(dir), nullptr, 30000);
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

PluginModule::PluginModule() {
    module_ = LoadLibraryA(pluginPath().c_str());
    if (module_ != nullptr) {
        entry_ = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module_, "xCompileEntry")));
    }
}

PluginModule::~PluginModule() {
    if (module_ != nullptr) FreeLibrary(module_);
}

// Needs a loaded module in which the entry was found: entry_ is null otherwise.
int32_t PluginModule::call(uint32_t selector, HostCallbacks* host, void* record, int32_t index) const {
    return entry_(selector, host, record, index);
}

namespace {
DWORD WINAPI readerThread(LPVOID self) {
    static_cast<ChildProcess*>(self)->readerLoop();
    return 0;
}
}  // namespace

ChildProcess::ChildProcess(const std::string& commandLine, bool pipeInput) {
    InitializeCriticalSection(&lock_);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writePipe = nullptr;
    if (!CreatePipe(&readPipe_, &writePipe, &inherit, 0)) return;
    // The child inherits every inheritable handle, so this process's end of the pipe is taken out.
    SetHandleInformation(readPipe_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writePipe;
    startup.hStdError = writePipe;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE childInput = nullptr;
    if (pipeInput && CreatePipe(&childInput, &inputPipe_, &inherit, 0)) {
        SetHandleInformation(inputPipe_, HANDLE_FLAG_INHERIT, 0);
        startup.hStdInput = childInput;
    }
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        process_ = info.hProcess;
        CloseHandle(info.hThread);
    }
    // The child has its own copy of the write end. Were this one kept open, the reader would never
    // see the end of the output.
    CloseHandle(writePipe);
    if (childInput != nullptr) CloseHandle(childInput);
    reader_ = CreateThread(nullptr, 0, readerThread, this, 0, nullptr);
}

ChildProcess::~ChildProcess() {
    // Must come first: the child's exit closes its write end, which lets the reader finish before
    // the handles and the lock it uses go away.
    kill();
    if (reader_ != nullptr) {
        WaitForSingleObject(reader_, 5000);
        CloseHandle(reader_);
    }
    if (readPipe_ != nullptr) CloseHandle(readPipe_);
    if (inputPipe_ != nullptr) CloseHandle(inputPipe_);
    if (process_ != nullptr) CloseHandle(process_);
    DeleteCriticalSection(&lock_);
}

void ChildProcess::readerLoop() {
    char buffer[4096];
    DWORD n = 0;
    // Reads outside the lock, so output() need not wait while the child is silent.
    while (ReadFile(readPipe_, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        EnterCriticalSection(&lock_);
        output_.append(buffer, n);
        LeaveCriticalSection(&lock_);
    }
}

bool ChildProcess::wait(int timeoutMs) {
    if (process_ == nullptr) return false;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exitCode_ = static_cast<int>(code);
    // The exit can be signalled while text is still in the pipe; this lets the reader take the
    // rest. The limit matters if a descendant of the child holds the write end open.
    if (reader_ != nullptr) WaitForSingleObject(reader_, 5000);
    return true;
}

std::string ChildProcess::output() {
    EnterCriticalSection(&lock_);
    std::string copy = output_;
    LeaveCriticalSection(&lock_);
    return copy;
}

void ChildProcess::kill() {
    if (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
}

// The input pipe stays open until the destructor, so a child reading to end of file keeps waiting
// after this text.
bool ChildProcess::writeInput(const std::string& text) {
    DWORD written = 0;
    return inputPipe_ != nullptr &&
           WriteFile(inputPipe_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

std::string run(const std::string& commandLine, int* exitCode, int timeoutMs) {
    ChildProcess child(commandLine);
    bool ended = child.wait(timeoutMs);
    // A time-out and a failed start both give -1; a child still running is killed on return.
    if (exitCode != nullptr) *exitCode = ended ? child.exitCode() : -1;
    return child.output();
}

// Escapes nothing: the argument must hold no quote and not end in a backslash, which would escape
// the closing quote.
std::string quote(const std::string& argument) { return "\"" + argument + "\""; }

ClientRun runClient(const std::string& arguments, int timeoutMs) {
    ClientRun r;
    r.output = run(quote(clientPath()) + " " + arguments, &r.exitCode, timeoutMs);
    return r;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::string& path) {
    std::vector<unsigned char> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool writeBytes(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // Closes first, so a failed write still releases the file; buffered data may fail only at this
    // point.
    return std::fclose(f) == 0 && ok;
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {
struct WindowSearch {
    const char* caption;
    DWORD processId;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if ((search->processId == 0 || owner == search->processId) && IsWindowVisible(window) &&
        std::strcmp(caption, search->caption) == 0) {
        search->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND findWindow(const char* caption, int timeoutMs, DWORD processId) {
    // Searches before each sleep: a time-out of 0 still looks once, and 100 looks six times.
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        WindowSearch search{caption, processId, nullptr};
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(20);
    }
    return nullptr;
}

}  // namespace wintest
