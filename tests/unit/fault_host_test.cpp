// Hosts that misbehave, found by the request-stream fuzzer: the plug-in
// must neither read past the frame the host delivered nor let what a client
// wrote into the block decide how much it copies, and an export range that
// ends before it starts must not break the audio window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "native_platform/native_test_hooks.h"
#include "serving/audio_server.h"
#include "serving/video_server.h"
#include "settings/compile_settings.h"
#include "doubles/host_double.h"

namespace {

class FaultHost : public testing::Test {
protected:
    void SetUp() override {
        compileSettings().setDefaults();
        platform::test::clearMessages();
    }
    void open(HostDouble& host) {
        const std::string name =
            std::string("fault_host_") + testing::UnitTest::GetInstance()->current_test_info()->name() + "0";
        ASSERT_EQ(channel.open(name.c_str(), host.record, host.callbacks), 0);
    }
    IpcChannel channel;
};

// The row length a host leaves unset is the packed one, not the client's
// sampleCount of an earlier request still standing in that field: the copy
// out of the host's own frame stays inside that frame.
TEST_F(FaultHost, RowLengthLeftUnsetIsThePackedOneWhateverTheClientWroteThere) {
    HostDouble host(16, 8, 0, 9);  // the payload holds an audio block, far more than a frame
    host.ownBuffer = true;
    host.storesStride = false;
    open(host);
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    for (int32_t clientValue : {1 << 20, -7, 0, 3}) {
        SCOPED_TRACE(clientValue);
        channel.view->param2 = clientValue;
        server.serveFrame(server.lastFrameRead() + 1, channel);
        EXPECT_EQ(channel.view->param2, 16 * 4);
        EXPECT_EQ(channel.view->param3, 16 * 4 * 8);
        int32_t pixel;
        std::memcpy(&pixel, channel.view->payload() + channel.view->param3 - 4, 4);
        EXPECT_EQ(pixel, server.lastFrameRead());
    }
}

// A negative height with a negative row length multiplies to a positive
// size; it still describes no frame, and nothing is copied.
struct NegativeHost {
    static unsigned char frame[16];
    static int32_t TARNELLO_CALL getVideoFrame(int32_t, void** pixels, int32_t* rowBytes, void*, int32_t, int32_t) {
        *pixels = frame;
        *rowBytes = -103;
        return 0;
    }
};
unsigned char NegativeHost::frame[16];

TEST_F(FaultHost, NegativeHeightAndRowLengthServeNoBytes) {
    HostDouble host(-14, -14, 0, 9);  // 784 payload bytes from W x H x 4
    host.maxAudioBlock = 8;
    host.video.getVideoFrame = NegativeHost::getVideoFrame;
    open(host);
    DiagLog log;
    VideoServer server(host.callbacks, host.record, log);
    server.serveFrame(0, channel);
    EXPECT_EQ(channel.view->param2, -103);
    EXPECT_EQ(channel.view->param3, 0);
}

// The window's read blocks, head to tail, each starting where the one
// before it ends.
bool contiguous(const AudioBlockRing& ring) {
    for (const AudioBlock* b = ring.head(); b->next != nullptr; b = b->next) {
        if (b->next->blockIndex != b->blockIndex + 1 || b->next->firstSample != b->endSample()) return false;
    }
    return true;
}

// Random access far past the end of a range whose last frame lies before its
// first, then far before its start: the walk back stops at the first frame,
// so the blocks skipped over must be counted to there and not to the last
// frame, or old blocks are left behind a gap that no walk gets across.
TEST_F(FaultHost, AudioWindowOfARangeEndingBeforeItStartsStaysContiguous) {
    compileSettings().randomAccess = 1;
    HostDouble host(16, 8, 1000, 997);  // 1920 samples of 4 bytes a frame
    DiagLog log;
    AudioServer server(host.callbacks, host.record, log);
    std::vector<unsigned char> payload(4 * 100, 0x55);
    server.serveSamples(100 * 1920, 100, payload.data(), static_cast<int32_t>(payload.size()));
    ASSERT_TRUE(contiguous(server.ring()));
    server.serveSamples(-1000000, 100, payload.data(), static_cast<int32_t>(payload.size()));
    ASSERT_TRUE(contiguous(server.ring()));
    EXPECT_EQ(server.ring().head()->blockIndex, 1000);
    EXPECT_EQ(server.ring().head()->firstSample, 0);
    // Anywhere in the window now is silence (every block lies above 997).
    server.serveSamples(30 * 1920 + 7, 100, payload.data(), static_cast<int32_t>(payload.size()));
    EXPECT_EQ(payload, std::vector<unsigned char>(payload.size(), 0));
}

}  // namespace
