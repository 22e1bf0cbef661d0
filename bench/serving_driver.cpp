// serving-driver: a whole compile call served natively, for callgrind.
//
//   serving-driver SCENARIO COUNT
//
// runCompile serves a synthetic host's export on the native platform; the client is played inside the serve loop's own
// thread by the platform's wait hook, which writes the next request into the
// block before each wait, which then returns at once. After a warm-up, callgrind's
// counters are zeroed, COUNT requests run, and the counters are dumped under
// the scenario's name; then the hook presses "Stop serving". Callgrind then
// counts only the instructions between the two marks, and bench/
// callgrind-figures tells it to leave out the host's callbacks, the copies,
// the wait and the reply signal (see there). Prints the host reads made
// and the bytes copied and filled during the measured requests.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmark/benchmark_run.h"
#include "native_platform/native_test_hooks.h"
#include "serving/run_compile.h"
#include "common/audio_window_size.h"
#include "common/shared_block.h"
#include "serving/status_window.h"
#include "settings/compile_settings.h"
#include "doubles/host_double.h"
#include "host_api/host_records.h"

// The copies under names of their own: the C library's copy routines carry
// no symbol callgrind could match, so the driver's memcpy, memmove and
// memset take the core's calls (an executable's definitions come before the
// library's) and do the copying with the string instructions.
// Bytes copied and filled since the counters were last cleared: the
// in-place path must copy nothing.
uint64_t bytesCopied = 0, bytesFilled = 0;

static void copyForward(void* to, const void* from, size_t n) {
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
}

extern "C" {
void* memcpy(void* to, const void* from, size_t n) {
    bytesCopied += n;
    copyForward(to, from, n);
    return to;
}
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memmove(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    auto* s = static_cast<const unsigned char*>(from);
    bytesCopied += n;
    if (d <= s || d >= s + n) {
        copyForward(to, from, n);  // not through memcpy: callgrind would count it again
        return to;
    }
    while (n-- > 0) d[n] = s[n];  // overlapping, destination above: from the end
    return to;
}
void* memset(void* to, int value, size_t n) {
    bytesFilled += n;
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}
}

namespace {

enum class Kind { video, audioForward, audioInPlace };

struct Scenario {
    const char* name;
    Kind kind;
    int32_t width, height;
    bool ownBuffer, log;
    int32_t first, count;  // audio: the range of each request (forward: its length)
};

constexpr int32_t samplesPerFrame = 1920;  // 48 kHz at 25 frames per second
constexpr int32_t windowBlocks = audioWindowFrames;

const Scenario scenarios[] = {
    {"video-1080-in-place", Kind::video, 1920, 1080, false, false, 0, 0},
    {"video-1080-own-buffer", Kind::video, 1920, 1080, true, false, 0, 0},
    {"video-16x16-in-place", Kind::video, 16, 16, false, false, 0, 0},
    {"video-1080-log-on", Kind::video, 1920, 1080, false, true, 0, 0},
    {"audio-forward-one-frame", Kind::audioForward, 16, 16, false, false, 0, samplesPerFrame},
    {"audio-forward-1000", Kind::audioForward, 16, 16, false, false, 0, 1000},
    {"audio-window-oldest-1000", Kind::audioInPlace, 720, 576, false, false, 0, 1000},
    {"audio-window-newest-1000", Kind::audioInPlace, 720, 576, false, false, (windowBlocks - 1) * samplesPerFrame,
     1000},
    {"audio-window-1", Kind::audioInPlace, 720, 576, false, false, 0, 1},
    {"audio-window-25-frames", Kind::audioInPlace, 720, 576, false, false, 0, (windowBlocks - 1) * samplesPerFrame},
};

// The host: the record of the tests' host double, with frames of the
// stand-in host's kind (a position pattern with the frame number in it),
// rendered into the plug-in's buffer or its own, and audio bytes from the
// sample index, with the audio reads counted. Its loops are not plain
// fills, so the compiler makes no memset or memcpy of them: callgrind
// leaves the whole host out by its name alone.
struct SyntheticHost : HostDouble {
    std::vector<uint32_t> pattern, ownPixels;
    int audioReads = 0;

    explicit SyntheticHost(const Scenario& s)
        : HostDouble(s.width, s.height, 0, 999999, audioBlock, maxAudioBlock, videoFrame) {
        ownBuffer = s.ownBuffer;
        pattern.resize(static_cast<size_t>(s.width) * s.height);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = 0xFF000000u | static_cast<uint32_t>(i * 40503u) << 16;
        if (ownBuffer) ownPixels.resize(pattern.size());
    }
    static SyntheticHost& from(int32_t cookie) { return static_cast<SyntheticHost&>(HostDouble::from(cookie)); }
    static int32_t TARNELLO_CALL videoFrame(int32_t frame, void** pixels, int32_t* rowBytes, void*, int32_t,
                                            int32_t cookie) {
        SyntheticHost& host = from(cookie);
        auto* target = host.ownBuffer ? host.ownPixels.data() : static_cast<uint32_t*>(*pixels);
        const uint32_t bits = static_cast<uint32_t>(frame) & 0xFFFFu;
        for (size_t i = 0; i < host.pattern.size(); ++i) target[i] = host.pattern[i] | bits;
        if (host.ownBuffer) *pixels = target;
        *rowBytes = host.record.width * 4;
        return 0;
    }
    static int32_t TARNELLO_CALL audioBlock(int32_t index, int32_t*, int32_t* byteCount, int32_t, char*** handle,
                                            int32_t cookie) {
        ++from(cookie).audioReads;
        char* target = **handle;
        for (int32_t i = 0; i < samplesPerFrame * 4; ++i)
            target[i] = static_cast<char>(index * samplesPerFrame + i / 4);
        *byteCount = samplesPerFrame * 4;
        return 0;
    }
    static int32_t TARNELLO_CALL maxAudioBlock(int32_t) { return samplesPerFrame * 4; }
};

struct Client {
    const Scenario& scenario;
    SyntheticHost& host;
    int warmup, count;
    int sent = 0;
    int readsAtStart = 0;
    int measuredReads = -1;
    uint64_t copied = 0, filled = 0;
    SharedBlock* block = nullptr;
};

void writeRequest(Client& c) {
    const Scenario& s = c.scenario;
    SharedBlock& b = *c.block;
    switch (s.kind) {
        case Kind::video:
            b.requestType = requestVideoFrame;
            b.param1 = c.sent;
            break;
        case Kind::audioForward:
            b.requestType = requestAudioSamples;
            b.param1 = c.sent * s.count;
            b.param2 = s.count;
            break;
        case Kind::audioInPlace:
            // The warm-up reads the window's blocks one frame at a time.
            b.requestType = requestAudioSamples;
            b.param1 = c.sent < windowBlocks ? c.sent * samplesPerFrame : s.first;
            b.param2 = c.sent < windowBlocks ? samplesPerFrame : s.count;
            break;
    }
}

bool playClient(void* context) {
    Client& c = *static_cast<Client*>(context);
    if (c.block == nullptr) {
        std::size_t bytes = 0;
        c.block = static_cast<SharedBlock*>(platform::test::openSectionView("Tarnello__data__clip.avi0", &bytes));
        if (c.block == nullptr) {
            std::fputs("serving-driver: no channel\n", stderr);
            std::exit(1);
        }
    }
    // Each wait comes after the previous reply is complete.
    if (c.sent == c.warmup) {
        CALLGRIND_ZERO_STATS;
        c.readsAtStart = c.host.audioReads;
        bytesCopied = bytesFilled = 0;
    }
    if (c.sent == c.warmup + c.count) {
        CALLGRIND_DUMP_STATS_AT(c.scenario.name);
        c.measuredReads = c.host.audioReads - c.readsAtStart;
        c.copied = bytesCopied;
        c.filled = bytesFilled;
        ++c.sent;
        stopRequested = 1;  // as the "Stop serving" button does
        platform::test::postInput();
        return false;
    }
    if (c.sent > c.warmup + c.count) return false;
    writeRequest(c);
    ++c.sent;
    return true;
}

}  // namespace

// The benchmark mode lives in the Windows edge; the driver never turns it on.
int32_t runBenchmark(const HostCallbacks&, const CompileRecord&) { return 3; }

int main(int argc, char** argv) {
    const Scenario* scenario = nullptr;
    for (const Scenario& s : scenarios)
        if (argc == 3 && std::strcmp(argv[1], s.name) == 0) scenario = &s;
    if (scenario == nullptr) {
        std::fputs("usage: serving-driver SCENARIO COUNT; scenarios:", stderr);
        for (const Scenario& s : scenarios) std::fprintf(stderr, " %s", s.name);
        std::fputs("\n", stderr);
        return 2;
    }
    char root[] = "/tmp/serving-driver-XXXXXX";  // the log and its neighbours
    if (mkdtemp(root) == nullptr) return 1;
    platform::test::setFileRoot(root);
    platform::test::setClock(1000000, 0);  // a still clock: no timed redraws while measured

    SyntheticHost host(*scenario);
    CompileSettings& settings = compileSettings();
    settings.setDefaults();
    settings.createScript = 0;
    settings.createLog = scenario->log ? 1 : 0;
    StoredSettings block{};
    SetupRecord setup{&block};
    saveSettings(host.callbacks, setup);
    host.record.settingsBlock = &block;

    Client client{*scenario, host, scenario->kind == Kind::audioInPlace ? windowBlocks + 10 : 10, std::atoi(argv[2])};
    platform::test::setWaitHook(playClient, &client);
    runCompile(host.callbacks, host.record);
    platform::test::setWaitHook(nullptr, nullptr);
    std::filesystem::remove_all(root);
    std::printf("%s requests %d bytes copied %llu filled %llu host audio reads %d\n", scenario->name, client.count,
                static_cast<unsigned long long>(client.copied), static_cast<unsigned long long>(client.filled),
                client.measuredReads);
    return client.measuredReads < 0 ? 1 : 0;
}
