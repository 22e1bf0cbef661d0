// A client that writes the block while the plug-in reads it. Any process of
// the user can open the channel and change any byte at any moment, also in
// the middle of a request. First, deterministically: a host whose callbacks
// rewrite the request fields while the request is being served shows that
// every field is read once and the request finished with what was read.
// Then a second thread rewrites the request fields with random values as fast
// as it can while the dispatch answers tens of thousands of requests of every
// type: the view is followed by poisoned guard bytes, nothing is written
// outside it, nothing faults, no request reads more from the host than the
// export's length allows, and a saved WAV file still holds the export's
// blocks once each and in order.
//
// There is no ThreadSanitizer build of this test: clang's ThreadSanitizer has
// no i386 runtime, and the core cannot be built for 64 bits (the host records
// pin 4-byte pointers at fixed offsets).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log/diag_log.h"
#include "native_platform/native_test_hooks.h"
#include "resources/resource_ids.h"
#include "serving/audio_server.h"
#include "serving/serve_loop.h"
#include "serving/status_window.h"
#include "serving/video_server.h"
#include "settings/compile_settings.h"
#include "host/host_tables.h"
#include "doubles/status_window_double.h"
#include "common/synthetic_timeline.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

constexpr int32_t frameWidth = 8, frameHeight = 6;
constexpr int32_t samplesPerBlock = 320;  // 8000 Hz at 25 frames per second
constexpr int32_t sampleBytes = 4;        // 16-bit stereo
constexpr int32_t exportFrames = 200;

// Frames whose every pixel holds the frame number; block k holds samples
// numbered from k * samplesPerBlock on. Counts its calls; midRequest runs
// inside every callback, where a request is half served.
struct NumberedHost : HostTables {
    CompileRecord record{};
    int64_t videoCalls = 0;
    int64_t audioCalls = 0;
    std::vector<int32_t> videoFrames;
    std::function<void()> midRequest;

    NumberedHost() : HostTables(getAudioBlock, getMaxAudioBlockSize, getVideoFrame, nullptr) {
        record.videoEnabled = 1;
        record.audioEnabled = 1;
        record.width = frameWidth;
        record.height = frameHeight;
        record.timebaseRate = 25;
        record.timebaseScale = 1;
        record.audioRate = 8000;
        record.bitsPerSample = 16;
        record.stereo = 1;
        std::strcpy(record.outputPath, "C:\\Exports\\Hostile.avi");
        record.firstFrame = 0;
        record.lastFrame = exportFrames - 1;
        record.hostCookie = static_cast<int32_t>(reinterpret_cast<intptr_t>(this));
    }
    static NumberedHost& from(int32_t cookie) {
        return *reinterpret_cast<NumberedHost*>(static_cast<intptr_t>(cookie));
    }
    static uint8_t sampleByte(int64_t s, int32_t b) { return synthetic::sampleByte(static_cast<int32_t>(s), 16, 2, b); }

    static int32_t TARNELLO_CALL getVideoFrame(int32_t frame, void** pixels, int32_t* rowBytes, void*, int32_t,
                                               int32_t cookie) {
        NumberedHost& host = from(cookie);
        ++host.videoCalls;
        host.videoFrames.push_back(frame);
        auto* target = static_cast<unsigned char*>(*pixels);
        for (int32_t p = 0; p < frameWidth * frameHeight; ++p) std::memcpy(target + 4 * p, &frame, 4);
        *rowBytes = frameWidth * 4;
        if (host.midRequest) host.midRequest();
        return 0;
    }
    static int32_t TARNELLO_CALL getAudioBlock(int32_t frame, int32_t*, int32_t* byteCount, int32_t, char*** handle,
                                               int32_t cookie) {
        NumberedHost& host = from(cookie);
        ++host.audioCalls;
        char* out = **handle;
        const int64_t first = int64_t{frame} * samplesPerBlock;
        for (int32_t i = 0; i < samplesPerBlock * sampleBytes; ++i) {
            out[i] = static_cast<char>(sampleByte(first + i / sampleBytes, i % sampleBytes));
        }
        *byteCount = samplesPerBlock * sampleBytes;
        if (host.midRequest) host.midRequest();
        return 0;
    }
    static int32_t TARNELLO_CALL getMaxAudioBlockSize(int32_t) { return samplesPerBlock * sampleBytes; }
};

// The samples first .. first + count - 1 of the export as bytes.
std::vector<unsigned char> numberedSamples(int64_t first, int64_t count) {
    std::vector<unsigned char> bytes;
    for (int64_t s = first; s < first + count; ++s) {
        for (int32_t b = 0; b < sampleBytes; ++b) bytes.push_back(NumberedHost::sampleByte(s, b));
    }
    return bytes;
}

constexpr int guardBytes = 64;
constexpr unsigned char guardValue = 0xA5;
constexpr unsigned char payloadSentinel = 0xC3;

// One serving session on a view of exactly the channel's size, followed by
// poisoned guard bytes: any write behind the view faults at once under ASan
// and shows in guardIntact() without it.
class GuardedSession {
public:
    explicit GuardedSession(NumberedHost& host)
        : size_(channelBlockSize(host.record, NumberedHost::getMaxAudioBlockSize(0))),
          memory_(static_cast<size_t>(size_) + guardBytes, 0),
          audio_(host.callbacks, host.record, log_),
          video_(host.callbacks, host.record, log_),
          servers_{host.record, status_, audio_, video_} {
        std::memset(memory_.data() + size_, guardValue, guardBytes);
        ASAN_POISON_MEMORY_REGION(memory_.data() + size_, guardBytes);
        channel_.view = reinterpret_cast<SharedBlock*>(memory_.data());
        channel_.size = size_;
        channel_.view->magic = sharedMagicOpen;
        channel_.view->version = sharedVersion;
        video_.registerFrame(host.record.firstFrame);
    }
    ~GuardedSession() {
        channel_.view = nullptr;  // the channel owns no object
        ASAN_UNPOISON_MEMORY_REGION(memory_.data() + size_, guardBytes);
    }
    bool guardIntact() {
        ASAN_UNPOISON_MEMORY_REGION(memory_.data() + size_, guardBytes);
        bool intact =
            std::all_of(memory_.begin() + size_, memory_.end(), [](unsigned char b) { return b == guardValue; });
        ASAN_POISON_MEMORY_REGION(memory_.data() + size_, guardBytes);
        return intact;
    }
    // Writes the request as a client does and serves it.
    void request(int32_t type, int32_t p1, int32_t p2) {
        SharedBlock& block = *channel_.view;
        storeShared(block, offsetof(SharedBlock, requestType), type);
        storeShared(block, offsetof(SharedBlock, param1), p1);
        storeShared(block, offsetof(SharedBlock, param2), p2);
        dispatchRequest(servers_, channel_, 0, exportFrames - 1, 0);
    }
    SharedBlock& block() { return *channel_.view; }
    int32_t payloadBytes() const { return channel_.payloadBytes(); }
    void fillPayload(unsigned char value) {
        std::memset(channel_.payload(), value, static_cast<size_t>(payloadBytes()));
    }
    std::string statusText(int control) {
        status_.refresh();
        return statusdouble::shown(control);
    }

private:
    int32_t size_;
    std::vector<unsigned char> memory_;
    DiagLog log_;
    StatusWindow status_;
    AudioServer audio_;
    VideoServer video_;
    RequestServers servers_;
    IpcChannel channel_;
};

std::vector<unsigned char> readFile(const char* path) {
    std::ifstream in(platform::test::mapPath(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

class HostileClient : public testing::Test {
protected:
    void SetUp() override {
        compileSettings().setDefaults();
        platform::test::clearMessages();
        statusdouble::reset();
        std::remove(platform::test::mapPath(wavPath).c_str());
    }
    void TearDown() override {
        compileSettings().setDefaults();
        statusdouble::reset();
    }
    void saveWav() {
        compileSettings().saveWav = 1;
        std::strcpy(compileSettings().wavPath, wavPath);
    }
    static constexpr const char* wavPath = "c:\\hostile.wav";
};

// The host's callbacks run in the middle of a request; there they rewrite
// every request field. The request is finished with what was read first.
TEST_F(HostileClient, EachRequestFieldIsReadOnceAndTheRequestFinishedWithIt) {
    struct Row {
        const char* name;
        int32_t type, p1, p2;
        int32_t rewriteType, rewriteP1, rewriteP2;
    } rows[] = {
        {"video turned into audio", requestVideoFrame, 4, 0, requestAudioSamples, 100000, INT_MAX},
        {"video turned into an illegal request", requestVideoFrame, 4, 0, 77, INT_MIN, -1},
        {"video moved far ahead", requestVideoFrame, 4, 0, requestVideoFrame, INT_MAX, 0},
        {"audio grown past the payload", requestAudioSamples, 0, 100, requestAudioSamples, 5000000, INT_MAX},
        {"audio turned into video", requestAudioSamples, 640, 100, requestVideoFrame, 150, 100000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        compileSettings().setDefaults();
        saveWav();
        NumberedHost host;
        {
            GuardedSession session(host);
            host.midRequest = [&] {
                SharedBlock& block = session.block();
                storeShared(block, offsetof(SharedBlock, requestType), r.rewriteType);
                storeShared(block, offsetof(SharedBlock, param1), r.rewriteP1);
                storeShared(block, offsetof(SharedBlock, param2), r.rewriteP2);
            };
            session.fillPayload(payloadSentinel);
            session.request(r.type, r.p1, r.p2);
            host.midRequest = nullptr;
            EXPECT_TRUE(session.guardIntact());
            EXPECT_EQ(session.block().errorFlag, 0) << "never answered as an illegal request";
            const unsigned char* payload = reinterpret_cast<unsigned char*>(&session.block()) + sharedHeaderBytes;
            if (r.type == requestVideoFrame) {
                EXPECT_EQ(host.videoFrames, (std::vector<int32_t>{0, 1, 2, 3, 4})) << "a forward jump to frame 4";
                EXPECT_EQ(session.block().param3, frameWidth * frameHeight * 4);
                int32_t pixel;
                std::memcpy(&pixel, payload, 4);
                EXPECT_EQ(pixel, 4);
                EXPECT_EQ(session.statusText(IDC_STATUS_VIDEO), "     4");
                EXPECT_EQ(session.statusText(IDC_STATUS_AUDIO), "     4") << "the WAV caught up to frame 4";
                EXPECT_EQ(host.audioCalls, 5);
            } else {
                const int32_t first = r.p1;
                std::vector<unsigned char> bytes(payload, payload + r.p2 * sampleBytes);
                EXPECT_TRUE(bytes == numberedSamples(first, r.p2)) << "the samples asked for";
                EXPECT_TRUE(std::all_of(payload + r.p2 * sampleBytes, payload + session.payloadBytes(),
                                        [](unsigned char b) { return b == payloadSentinel; }))
                    << "nothing behind the count that was read";
                EXPECT_TRUE(host.videoFrames.empty());
                EXPECT_EQ(session.statusText(IDC_STATUS_AUDIO), "     " + std::to_string(first / samplesPerBlock));
            }
        }
        EXPECT_TRUE(platform::test::messages().empty());
    }
}

// The request fields a hostile writer sets: mostly the three request types,
// with numbers near the export, far from it and at the ends of the range.
struct HostileValues {
    std::mt19937 random;
    explicit HostileValues(uint32_t seed) : random(seed) {}
    int32_t any() { return static_cast<int32_t>(random()); }
    int32_t type() {
        switch (random() % 8) {
            case 0:
            case 1:
                return requestVideoFrame;
            case 2:
            case 3:
                return requestAudioSamples;
            case 4:
            case 5:
                return requestStreamInfo;
            default:
                return any();
        }
    }
    int32_t number(int32_t near) {
        switch (random() % 6) {
            case 0:
                return any();
            case 1:
                return random() % 2 == 0 ? INT_MAX : INT_MIN;
            case 2:
                return -static_cast<int32_t>(random() % 1000);
            default:
                return static_cast<int32_t>(random() % static_cast<uint32_t>(near + 40));
        }
    }
};

TEST_F(HostileClient, AWriterFlippingTheRequestFieldsCannotMakeServingFaultOrRunAway) {
    struct Row {
        const char* name;
        uint8_t randomAccess, saveWav, createLog;
        int requestsPerType;
    } rows[] = {
        {"in order", 0, 0, 0, 10000},
        {"random access", 1, 0, 0, 10000},
        {"WAV saving", 0, 1, 0, 10000},
        {"random access, WAV saving and the log", 1, 1, 1, 2500},
    };
    const int64_t videoBound = exportFrames + 2;
    const int64_t audioBound = 2 * exportFrames + 4;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        compileSettings().setDefaults();
        compileSettings().randomAccess = r.randomAccess;
        compileSettings().createLog = r.createLog;
        if (r.saveWav == 1) saveWav();
        std::remove(platform::test::mapPath(wavPath).c_str());
        NumberedHost host;
        int64_t requests = 0;
        int64_t flips = 0;
        {
            GuardedSession session(host);
            std::atomic<bool> stop{false};
            std::atomic<int64_t> flipCount{0};
            std::thread writer([&] {
                HostileValues values(7);
                SharedBlock& block = session.block();
                while (!stop.load(std::memory_order_relaxed)) {
                    storeShared(block, offsetof(SharedBlock, requestType), values.type());
                    storeShared(block, offsetof(SharedBlock, param1), values.number(exportFrames * samplesPerBlock));
                    storeShared(block, offsetof(SharedBlock, param2), values.number(2 * samplesPerBlock));
                    flipCount.fetch_add(1, std::memory_order_relaxed);
                }
            });
            // The writer is running before the first request is served.
            while (flipCount.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
            HostileValues client(11);
            const int32_t types[] = {requestVideoFrame, requestAudioSamples, requestStreamInfo, 3};
            bool bounded = true;
            for (int i = 0; i < r.requestsPerType * 4 && bounded && !HasFailure(); ++i) {
                const int32_t type = types[i % 4];
                host.videoCalls = 0;
                host.audioCalls = 0;
                session.request(
                    type, client.number(type == requestAudioSamples ? exportFrames * samplesPerBlock : exportFrames),
                    client.number(2 * samplesPerBlock));
                ++requests;
                ASSERT_TRUE(session.guardIntact()) << "request " << i;
                EXPECT_LE(session.block().param3, session.payloadBytes()) << "request " << i;
                bounded = host.videoCalls <= videoBound && host.audioCalls <= audioBound;
                EXPECT_TRUE(bounded) << "request " << i << ": " << host.videoCalls << " frames and " << host.audioCalls
                                     << " blocks read";
            }
            stop = true;
            writer.join();
            flips = flipCount.load();

            // The writer has stopped: the next replies are right again.
            session.request(requestStreamInfo, 0, 0);
            EXPECT_EQ(session.block().param1, channelBlockSize(host.record, samplesPerBlock * sampleBytes));
            EXPECT_EQ(session.block().frameCount, exportFrames);
            EXPECT_EQ(session.block().param3, frameWidth);
            EXPECT_TRUE(session.guardIntact());
        }
        std::printf("[ figures  ] %s: %lld requests served while the writer flipped the fields %lld times\n", r.name,
                    static_cast<long long>(requests), static_cast<long long>(flips));
        EXPECT_TRUE(platform::test::messages().empty());
        if (r.saveWav == 1) {
            // Some prefix of the export's blocks, each once and in order.
            std::vector<unsigned char> file = readFile(wavPath);
            ASSERT_GE(file.size(), 44u);
            const size_t blockBytes = samplesPerBlock * sampleBytes;
            const size_t blocks = (file.size() - 44) / blockBytes;
            EXPECT_EQ(file.size(), 44 + blocks * blockBytes);
            EXPECT_LE(blocks, static_cast<size_t>(exportFrames));
            EXPECT_TRUE(std::vector<unsigned char>(file.begin() + 44, file.end()) ==
                        numberedSamples(0, static_cast<int64_t>(blocks) * samplesPerBlock))
                << "the WAV holds the export's first " << blocks << " blocks, in order";
        }
    }
}

}  // namespace
