// Stand-ins for the benchmark's unit tests: a host whose callbacks record
// each request and move the test clock by a render time, and a dialog that
// records every text and turns a press of its button into what the dialog
// procedure does. One host at a time (the callbacks find it by a global).
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "benchmark/benchmark_dialog.h"
#include "native_platform/native_test_hooks.h"
#include "host_api/host_records.h"
#include "host/host_tables.h"

struct RecordingDialog final : BenchmarkDialog {
    bool open = true;
    bool shown = false;
    bool pressPending = false;  // a press of button 1 waiting in the queue
    int pumps = 0;
    int waits = 0;
    int pressOnWait = 1;  // the final wait's n-th sleep brings the user's "Exit"
    std::map<int, std::string> text;
    std::vector<std::pair<int, std::string>> history;
    std::function<void(int, const std::string&)> onText;

    void press() { pressPending = true; }
    bool isOpen() const override { return open; }
    void show() override { shown = true; }
    void setItemText(int id, const char* value) override {
        text[id] = value;
        history.emplace_back(id, value);
        if (onText) onText(id, value);
    }
    void pumpMessages() override {
        ++pumps;
        if (pressPending) {
            pressPending = false;
            benchmarkStop = 1;
        }
    }
    void waitForInput() override {
        if (++waits >= pressOnWait) press();
    }
    std::vector<std::string> textsOf(int id) const {
        std::vector<std::string> out;
        for (const auto& entry : history) {
            if (entry.first == id) out.push_back(entry.second);
        }
        return out;
    }
};

struct FakeBenchmarkHost {
    CompileRecord record{};
    int32_t frameMs = 0;                // the clock moves this much per video request
    int32_t blockMs = 0;                // and per audio block
    int32_t blockBytes = 0;             // bytes reported for every audio block
    int32_t largestBlock = 0;           // getMaxAudioBlockSize
    bool ownFrame = false;              // point the plug-in at the host's own frame
    bool ownBlock = false;              // replace the audio handle with the host's own
    std::vector<std::string> calls;     // "video 3", "audio 3", "maxaudio"
    std::vector<int> pumpsAtCall;       // the dialog's pump count at each call
    std::vector<void*> pixelsPassed;    // *pixels as each video request arrived
    std::vector<char**> handlesPassed;  // *handle as each audio request arrived
    std::vector<int32_t> rowBytesPassed;
    std::function<void(const std::string&)> afterCall;
    RecordingDialog* dialog = nullptr;
    unsigned char hostFrame[16] = {};
    char hostBlock[16] = {};
    char* hostBlockAddress = hostBlock;

    FakeBenchmarkHost() : tables_(getAudioBlock, getMaxAudioBlockSize, getVideoFrame, nullptr) {
        current() = this;
        record.videoEnabled = 1;
        record.audioEnabled = 1;
        record.width = 720;
        record.height = 576;
        record.timebaseRate = 25;
        record.timebaseScale = 1;
        record.audioRate = 44100;
        record.bitsPerSample = 16;
        record.stereo = 1;
        record.firstFrame = 0;
        record.lastFrame = 249;
        record.hostCookie = 4711;
    }
    ~FakeBenchmarkHost() { current() = nullptr; }
    FakeBenchmarkHost(const FakeBenchmarkHost&) = delete;
    FakeBenchmarkHost& operator=(const FakeBenchmarkHost&) = delete;

    HostCallbacks& callbacks() { return tables_.callbacks; }
    int count(const std::string& kind) const {
        int n = 0;
        for (const std::string& c : calls) n += c.compare(0, kind.size(), kind) == 0;
        return n;
    }

private:
    static FakeBenchmarkHost*& current() {
        static FakeBenchmarkHost* host = nullptr;
        return host;
    }
    void called(const std::string& what, int32_t cookie) {
        calls.push_back(cookie == record.hostCookie ? what : what + " wrong cookie");
        pumpsAtCall.push_back(dialog != nullptr ? dialog->pumps : -1);
    }
    static int32_t TARNELLO_CALL getVideoFrame(int32_t frame, void** pixels, int32_t* rowBytes, void*, int32_t,
                                               int32_t cookie) {
        FakeBenchmarkHost& h = *current();
        h.pixelsPassed.push_back(*pixels);
        h.rowBytesPassed.push_back(*rowBytes);
        h.called("video " + std::to_string(frame), cookie);
        platform::test::advanceClock(h.frameMs);
        if (h.ownFrame) *pixels = h.hostFrame;
        if (h.afterCall) h.afterCall(h.calls.back());
        return 0;
    }
    static int32_t TARNELLO_CALL getAudioBlock(int32_t frame, int32_t*, int32_t* byteCount, int32_t, char*** handle,
                                               int32_t cookie) {
        FakeBenchmarkHost& h = *current();
        h.handlesPassed.push_back(*handle);
        h.called("audio " + std::to_string(frame), cookie);
        platform::test::advanceClock(h.blockMs);
        *byteCount = h.blockBytes;
        if (h.ownBlock) *handle = &h.hostBlockAddress;
        if (h.afterCall) h.afterCall(h.calls.back());
        return 0;
    }
    static int32_t TARNELLO_CALL getMaxAudioBlockSize(int32_t cookie) {
        FakeBenchmarkHost& h = *current();
        h.called("maxaudio", cookie);
        return h.largestBlock;
    }

    HostTables tables_;
};

// Drive C of one test: a fresh folder under the run's scratch root, and the
// report file in it. Messages are cleared; the earlier root comes back after.
struct ScratchDriveC {
    explicit ScratchDriveC(const std::string& name) {
        static int counter = 0;
        previous_ = platform::test::mapPath("c:\\");
        root = std::filesystem::path(previous_) / (name + "-" + std::to_string(++counter));
        std::filesystem::create_directories(root);
        platform::test::setFileRoot(root.string());
        platform::test::clearMessages();
    }
    ~ScratchDriveC() { platform::test::setFileRoot(previous_); }
    ScratchDriveC(const ScratchDriveC&) = delete;
    ScratchDriveC& operator=(const ScratchDriveC&) = delete;

    std::filesystem::path report() const { return root / "benchmark_results.txt"; }
    std::string reportBytes() const {
        std::ifstream in(report(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path root;

private:
    std::string previous_;
};
