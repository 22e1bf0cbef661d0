// The bench's child processes: the stand-in host serving through the real
// plug-in, and bare servers. Each runs until the bench terminates it (the
// host serves with a long idle time-out, so it never ends by itself during
// a comparison). Its output goes to a log file for a person to look at.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class BenchProcess {
public:
    BenchProcess() = default;
    ~BenchProcess();
    BenchProcess(const BenchProcess&) = delete;
    BenchProcess& operator=(const BenchProcess&) = delete;

    bool start(const std::string& commandLine, const std::string& logPath);
    // Waits for a process that ends by itself; its exit code, or -1.
    int wait(DWORD timeoutMs);
    void terminate();

private:
    HANDLE process_ = nullptr;
};

// Where the built programs are and where the bench keeps its files.
struct BenchTools {
    std::string host, plugin, bare, work;
    std::string hostOptions;  // added to every host command (experiments)
};

// What a serving host saves besides serving: nothing, the diagnostic log, or
// the audio into the WAV file C:\bench\served.wav.
enum class Saving { none, log, wav };

// The processes of one comparison; all are terminated when it goes away.
class Fleet {
public:
    explicit Fleet(const BenchTools& tools) : tools_(tools) {}
    // Starts the stand-in host serving the plug-in, with the output file
    // C:\bench\<name>.avi and the host options given; returns the channel name.
    std::string host(const std::string& name, const std::string& options, Saving saving);
    // Starts a bare server under the channel name given.
    std::string bare(const std::string& name, const std::string& options);
    bool ok() const { return ok_; }

private:
    BenchProcess& add();
    const BenchTools& tools_;
    std::vector<std::unique_ptr<BenchProcess>> processes_;
    bool ok_ = true;
};

// Writes the settings blocks the host serves with (through the host's
// make-block command); false when that failed.
bool writeSettingsBlocks(const BenchTools& tools);
