// The serving path allocates nothing per request: whole serving phases,
// with the client played inside the serve loop's thread by the platform's
// wait hook, and every allocation of the process counted through the
// sanitizer's allocator hooks from the end of a warm-up to the last reply.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "native_platform/native_test_hooks.h"
#include "serving/segment_plan.h"
#include "serving/serve_loop.h"
#include "serving/status_window.h"
#include "settings/compile_settings.h"
#include "host_api/export_format.h"
#include "doubles/host_double.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator hooks (sanitizer/allocator_interface.h,
// which GCC does not install): called for every malloc and operator new.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
// Defined only in a build with the address sanitizer; in any other build both tests below skip
// themselves.
#define TARNELLO_COUNTS_ALLOCATIONS 1
#endif

namespace {

// The hook may be called on whichever thread allocates, so the switch and the count are both
// atomic.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

#ifdef TARNELLO_COUNTS_ALLOCATIONS
// Runs inside the allocator, so it must not allocate itself: that would call the hook again.
void countAllocation(const volatile void*, size_t) {
    if (counting) ++allocations;
}
void ignoreFree(const volatile void*) {}
// Installed during static initialization and never removed; until a test sets `counting`, the hook
// leaves the count alone.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
#endif

enum class Requests { videoForward, audioForward, audioInWindow };

struct Case {
    const char* name;
    Requests requests;
    bool ownBuffer, saveWav, randomAccess;
};

constexpr int warmup = 30;  // more than the 26 blocks of the audio window
constexpr int measured = 200;
constexpr int32_t samplesPerFrame = 1920;

struct Client {
    const Case& c;
    int32_t frameBytes;
    SharedBlock* block = nullptr;
    int sent = 0;
    // Raised for video requests only; the audio cases leave it at 0.
    int wrongReplies = 0;
};

// One client turn for each wait of the serve loop: look at the reply to the previous request, then
// write the next one into the shared block. Returns true only when a request was written.
bool playClient(void* context) {
    Client& k = *static_cast<Client*>(context);
    if (k.block == nullptr) {
        std::size_t bytes = 0;
        // Opened on the first turn that finds it, which goes straight on to send request 0: there
        // is no reply to check yet.
        k.block = static_cast<SharedBlock*>(platform::test::openSectionView("Tarnello__data__clip.avi0", &bytes));
        if (k.block == nullptr) return false;
    } else if (k.c.requests == Requests::videoForward && k.block->param3 != k.frameBytes) {
        ++k.wrongReplies;  // the last reply was not a whole frame
    }
    // The replies to requests 0 to 29 are in and request 30 is not yet written, so exactly
    // requests 30 to 229 are counted.
    if (k.sent == warmup) counting = true;
    if (k.sent == warmup + measured) {
        // Switched off before the stop, so that what the loop allocates while shutting down is not
        // counted. The extra step takes `sent` to 231, and any later turn returns false without a
        // request.
        counting = false;
        ++k.sent;
        stopRequested = 1;  // as the "Stop serving" button does
        platform::test::postInput();
        return false;
    }
    if (k.sent > warmup + measured) return false;
    SharedBlock& b = *k.block;
    switch (k.c.requests) {
        case Requests::videoForward:
            b.requestType = requestVideoFrame;
            b.param1 = k.sent;
            break;
        case Requests::audioForward:
            b.requestType = requestAudioSamples;
            // Each request starts where the one before ended: request 2 asks for samples 3840 to
            // 5759.
            b.param1 = k.sent * samplesPerFrame;
            b.param2 = samplesPerFrame;
            break;
        case Requests::audioInWindow:
            b.requestType = requestAudioSamples;
            // The warm-up reads samples 0 to 57599 in order; after it every request asks for the
            // same 1000 samples, 9700 to 10699, which were read during the warm-up.
            b.param1 = k.sent < warmup ? k.sent * samplesPerFrame : 5 * samplesPerFrame + 100;
            b.param2 = k.sent < warmup ? samplesPerFrame : 1000;
            break;
    }
    ++k.sent;
    return true;
}

// Shows that the hooks do count, without which a count of 0 in the next test would prove nothing.
TEST(RequestAllocation, CountingSeesAnAllocation) {
#ifndef TARNELLO_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted through the address sanitizer";
#else
    ASSERT_TRUE(hooksInstalled);
    allocations = 0;
    counting = true;
    delete new int(1);
    counting = false;
    EXPECT_EQ(allocations, 1);
#endif
}

TEST(RequestAllocation, NoAllocationPerRequest) {
#ifndef TARNELLO_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted through the address sanitizer";
#else
    const Case cases[] = {
        {"video in place", Requests::videoForward, false, false, false},
        {"video from the host's own buffer", Requests::videoForward, true, false, false},
        {"video with WAV saving", Requests::videoForward, false, true, false},
        {"video in random-access mode", Requests::videoForward, false, false, true},
        {"audio moving forward", Requests::audioForward, false, false, false},
        {"audio inside the window", Requests::audioInWindow, false, false, false},
    };
    const std::string root = testing::TempDir() + "request_allocation";
    std::filesystem::create_directories(root);
    platform::test::setFileRoot(root);
    platform::test::setClock(1000000, 0);  // a still clock: no timed redraws
    for (const Case& c : cases) {
        HostDouble host(64, 32, 0, 100000);
        host.ownBuffer = c.ownBuffer;
        host.videoCalls.reserve(warmup + measured + 10);  // the double's own bookkeeping
        CompileSettings& settings = compileSettings();
        settings.setDefaults();
        settings.createScript = 0;
        settings.saveWav = c.saveWav ? 1 : 0;
        settings.randomAccess = c.randomAccess ? 1 : 0;
        ExportFormat format;
        format.initFromRecord(host.callbacks, host.record);
        SegmentPlan plan;
        planSegments(host.callbacks, host.record, format, plan);

        Client client{c, host.record.width * host.record.height * 4};
        allocations = 0;
        // The hook both sends the requests and ends the serving, so it has to be in place before
        // the call. It is cleared afterwards because `client` lives only for this case.
        platform::test::setWaitHook(playClient, &client);
        serveSegments(host.callbacks, host.record, plan);
        platform::test::setWaitHook(nullptr, nullptr);

        // 230 requests and the stopping step; a smaller number would mean that serving ended
        // before the measured requests were through, and the 0 below would say little.
        EXPECT_EQ(client.sent, warmup + measured + 1) << c.name;
        EXPECT_EQ(client.wrongReplies, 0) << c.name;
        EXPECT_EQ(allocations, 0) << c.name;
    }
    platform::test::useRealClock();
    std::filesystem::remove_all(root);
#endif
}

}  // namespace
