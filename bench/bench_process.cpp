#include "bench_process.h"

#include <algorithm>
#include <cctype>

namespace {

// The host runs without its window watcher (--keep-boxes): the watcher
// looks through the host's windows every 15 ms, which takes about 5% off
// the request rate and is no part of the plug-in. No message box is
// expected; one would hold the host, and the figure would fail on the
// client's reply time-out.
//
// The time-out is on, as a user leaves it, but long enough that no pause of
// the bench ends a segment; no client script, no WAV file.
const char blockSettings[] = "script=0 timeouton=1 timeout=600 random=0";

const char* const savingNames[] = {"none", "log", "wav"};

std::string blockPath(const BenchTools& tools, Saving saving) {
    return tools.work + "\\settings-" + savingNames[static_cast<int>(saving)] + ".blk";
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

BenchProcess::~BenchProcess() { terminate(); }

bool BenchProcess::start(const std::string& commandLine, const std::string& logPath) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (!started) return false;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

int BenchProcess::wait(DWORD timeoutMs) {
    if (process_ == nullptr || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    return static_cast<int>(code);
}

void BenchProcess::terminate() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
}

BenchProcess& Fleet::add() {
    processes_.push_back(std::make_unique<BenchProcess>());
    return *processes_.back();
}

std::string Fleet::host(const std::string& name, const std::string& options, Saving saving) {
    std::string command = quoted(tools_.host) + " compile " + quoted(tools_.plugin) + " --block " +
                          quoted(blockPath(tools_, saving)) + " --output C:\\bench\\" + name + ".avi --keep-boxes " +
                          options + " " + tools_.hostOptions;
    if (!add().start(command, tools_.work + "\\" + name + "-host.log")) ok_ = false;
    // The plug-in lowers the file name and appends the segment number.
    std::string channel = name + ".avi0";
    std::transform(channel.begin(), channel.end(), channel.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return channel;
}

std::string Fleet::bare(const std::string& name, const std::string& options) {
    std::string command = quoted(tools_.bare) + " " + name + " " + options;
    if (!add().start(command, tools_.work + "\\" + name + ".log")) ok_ = false;
    return name;
}

bool writeSettingsBlocks(const BenchTools& tools) {
    for (Saving saving : {Saving::none, Saving::log, Saving::wav}) {
        BenchProcess make;
        std::string command = quoted(tools.host) + " make-block " + quoted(blockPath(tools, saving)) + " " +
                              blockSettings + (saving == Saving::log ? " log=1" : " log=0") +
                              (saving == Saving::wav ? " wav=1 wavpath=" + tools.work + "\\served.wav" : "");
        if (!make.start(command, tools.work + "\\make-block.log") || make.wait(60000) != 0) return false;
    }
    return true;
}
