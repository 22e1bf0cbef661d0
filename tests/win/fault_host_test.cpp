// locks: desktop
// Hosts that misbehave, with a client that asks for odd things: row strides
// wider or narrower than width x 4, audio blocks longer than the host's own
// largest block (in the plug-in's buffer or the host's), blocks of no bytes,
// frames below the export's first and far beyond its last, audio ranges
// before, past and larger than everything. After every reply the client
// checks that the reply claims no more than the payload holds and that the
// bytes of the view's last page behind the block are still zero (nothing
// written past the view); the compile still returns 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "fault_export.h"

namespace {

struct Request {
    int32_t type, p1, p2;
};

// The export runs from frame 100 to 159 at 64 x 48; client numbers are
// relative to frame 100.
const Request script[] = {
    {requestStreamInfo, 0, 0},
    {requestVideoFrame, 0, 0},
    {requestVideoFrame, 1, 0},
    {requestVideoFrame, -5, 0},
    {requestVideoFrame, 30, 0},
    {requestVideoFrame, 10, 0},
    {requestVideoFrame, 70, 0},
    {requestVideoFrame, INT_MAX, 0},
    {requestVideoFrame, INT_MIN, 0},
    {requestAudioSamples, 0, 1920},
    {requestAudioSamples, -1000, 5000},
    {requestAudioSamples, 1000000000, 100},
    {requestAudioSamples, 0, 1 << 30},
    {requestAudioSamples, 0, -5},
    {requestAudioSamples, 5000, 0},
    {requestAudioSamples, 200000, 4000},
    {7, 0, 0},
    {requestVideoFrame, 0, 0},
};

TEST(FaultHost, NoReplyReachesPastThePayloadWhateverTheHostDelivers) {
    struct Row {
        const char* name;
        const char* settings;
        const char* options;
        bool oversized;  // blocks above the largest: "Fucking Premiere it is full of bugs"
    } rows[] = {
        {"wide rows", "random=0", "--stride 300", false},
        {"wide rows, random access", "random=1", "--stride 300", false},
        {"narrow rows in place", "random=1", "--stride 250", false},
        {"oversized blocks", "random=0", "--audio-extra 6000", true},
        {"oversized own blocks, random access", "random=1", "--own-audio-buffer --audio-extra 20000", true},
        {"blocks of no bytes", "random=1", "--audio-zero", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fault::Export served("OddHost", std::string("script=0 timeouton=0 ") + r.settings,
                             std::string("--width 64 --height 48 --first 100 --last 159 ") + r.options);
        wintest::ChannelClient client;
        ASSERT_TRUE(client.connect(served.channel())) << served.output();
        int32_t blockSize = 0;
        for (const Request& q : script) {
            SCOPED_TRACE(testing::Message() << "request " << q.type << " " << q.p1 << " " << q.p2);
            // Each oversized block read brings a box the host answers first.
            ASSERT_TRUE(client.request(q.type, q.p1, q.p2, 120000)) << served.output();
            if (q.type == requestStreamInfo) blockSize = client.block().param1;
            ASSERT_GT(blockSize, sharedHeaderBytes);
            ASSERT_GT(client.viewBytes(), static_cast<size_t>(blockSize));
            EXPECT_TRUE(wintest::isFilled(client.bytes() + blockSize, client.viewBytes() - blockSize, 0))
                << "written past the block";
            if (q.type == requestVideoFrame) {
                EXPECT_LE(client.block().param3, blockSize - sharedHeaderBytes);
            }
        }
        // The frame below the export reaches the host only in random access,
        // and is then the host's own frame 95.
        const std::vector<int32_t> frames = served.calls("video");
        const bool askedFor95 = std::find(frames.begin(), frames.end(), 95) != frames.end();
        EXPECT_EQ(askedFor95, std::string(r.settings) == "random=1");
        client.disconnect();
        ASSERT_TRUE(served.clickStop());
        EXPECT_TRUE(served.endsWithResult3(30000)) << served.output();
        // One box per oversized block the window read forward, none else.
        const size_t boxes = served.messages("Fucking Premiere it is full of bugs");
        EXPECT_EQ(boxes > 0, r.oversized) << served.output();
        EXPECT_LE(boxes, served.calls("audio").size());
        EXPECT_EQ(served.output().find("MESSAGE [Tarnello"), std::string::npos) << served.output();
    }
}

// A frame below the export's first, in random access, is the host's frame,
// with the host's row length, whole.
TEST(FaultHost, FrameBelowTheFirstInRandomAccessIsTheHostsFrame) {
    fault::Export served("BelowFirst", "script=0 timeouton=0 random=1",
                         "--width 64 --height 48 --first 100 --last 159");
    wintest::ChannelClient client;
    ASSERT_TRUE(client.connect(served.channel())) << served.output();
    ASSERT_TRUE(client.request(requestVideoFrame, -5));
    EXPECT_EQ(client.block().param2, 64 * 4);
    EXPECT_EQ(client.block().param3, 64 * 4 * 48);
    EXPECT_TRUE(wintest::isSyntheticFrame(client.bytes() + sharedHeaderBytes, 95, 64, 48, 64 * 4));
    client.disconnect();
    ASSERT_TRUE(served.clickStop());
    EXPECT_TRUE(served.endsWithResult3(30000)) << served.output();
}

}  // namespace
