// locks: desktop
// Channels whose name is already taken: a second export of the same output
// name while the first is served (its section then exists, of the same size,
// smaller or larger than the second one's block), and a client that still
// holds the section after the plug-in closed it. The first export keeps its
// channel and its client; the holder sees "GONE"; no export writes past the
// real end of a view, which a client checks in the bytes of the view's last
// page behind the block (they stay zero).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_export.h"

namespace {

const char settings[] = "script=0 timeouton=0";
const char refused[] = "Unable to create IPC objects.  Try using a different file name.";

// Nothing behind the block in the view's last page.
bool zeroBehindBlock(wintest::ChannelClient& client, size_t blockSize) {
    return client.viewBytes() > blockSize &&
           wintest::isFilled(client.bytes() + blockSize, client.viewBytes() - blockSize, 0);
}

TEST(FaultChannel, SecondExportOfTheSameNameIsRefusedAndTheFirstServesOn) {
    struct Row {
        const char* name;
        const char* frame;  // the second export's
    } rows[] = {{"same size", "--width 64 --height 48"},
                {"smaller block", "--width 32 --height 24"},
                {"larger block", "--width 128 --height 96"}};
    fault::Export first("Twice", settings, "--width 64 --height 48 --first 0 --last 29");
    wintest::ChannelClient client;
    ASSERT_TRUE(client.connect(first.channel())) << first.output();
    ASSERT_TRUE(client.request(requestStreamInfo));
    const int32_t blockSize = client.block().param1;
    ASSERT_TRUE(client.request(requestVideoFrame, 0));
    const std::vector<unsigned char> frame0 = client.payload(64 * 48 * 4);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fault::Export second("Twice", settings, std::string(r.frame) + " --first 0 --last 9");
        EXPECT_TRUE(second.endsWithResult3(30000)) << second.output();
        EXPECT_EQ(second.messages(refused), 1u) << second.output();
        EXPECT_TRUE(second.calls("video").empty());
        // The first export's block is as its own last reply left it.
        EXPECT_EQ(client.block().magic, sharedMagicOpen);
        EXPECT_EQ(client.payload(frame0.size()), frame0);
        EXPECT_TRUE(zeroBehindBlock(client, static_cast<size_t>(blockSize)));
    }
    ASSERT_TRUE(client.request(requestStreamInfo));
    EXPECT_EQ(client.block().param1, blockSize);
    EXPECT_EQ(client.block().param3, 64);
    client.disconnect();
    fault::ClientRun verify = fault::runClient("verify " + first.channel());
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    ASSERT_TRUE(first.clickStop());
    EXPECT_TRUE(first.endsWithResult3(30000)) << first.output();
    EXPECT_FALSE(first.anyMessage()) << first.output();
}

TEST(FaultChannel, ClientHoldingTheSectionSeesGoneAndTheNameIsServedAgain) {
    wintest::ChannelClient holder;
    size_t blockSize = 0;
    {
        fault::Export before("Held", settings, "--width 64 --height 48 --first 0 --last 29");
        ASSERT_TRUE(holder.connect(before.channel())) << before.output();
        ASSERT_TRUE(holder.request(requestStreamInfo));
        blockSize = static_cast<size_t>(holder.block().param1);
        ASSERT_TRUE(holder.request(requestVideoFrame, 0));
        ASSERT_TRUE(before.clickStop());
        EXPECT_TRUE(holder.waitGone(10000));
        EXPECT_TRUE(before.endsWithResult3(30000)) << before.output();
    }
    EXPECT_TRUE(zeroBehindBlock(holder, blockSize));
    const std::vector<unsigned char> gone(holder.bytes(), holder.bytes() + holder.viewBytes());
    {
        // A larger export cannot work in the held section: refused, untouched.
        fault::Export larger("Held", settings, "--width 128 --height 96 --first 0 --last 9");
        EXPECT_TRUE(larger.endsWithResult3(30000)) << larger.output();
        EXPECT_EQ(larger.messages(refused), 1u) << larger.output();
        EXPECT_EQ(std::vector<unsigned char>(holder.bytes(), holder.bytes() + holder.viewBytes()), gone);
    }
    {
        // One that fits takes the section again, and the holder is served.
        fault::Export again("Held", settings, "--width 64 --height 48 --first 0 --last 29");
        for (int waited = 0; waited < 20000 && holder.block().magic != sharedMagicOpen; waited += 20) Sleep(20);
        ASSERT_EQ(holder.block().magic, sharedMagicOpen) << again.output();
        ASSERT_TRUE(holder.request(requestVideoFrame, 0));
        EXPECT_TRUE(wintest::isSyntheticFrame(holder.bytes() + sharedHeaderBytes, 0, 64, 48, 64 * 4));
        ASSERT_TRUE(holder.request(requestAudioSamples, 0, 1 << 30));  // cut to the payload
        EXPECT_TRUE(zeroBehindBlock(holder, blockSize));
        ASSERT_TRUE(again.clickStop());
        EXPECT_TRUE(holder.waitGone(10000));
        EXPECT_TRUE(again.endsWithResult3(30000)) << again.output();
        EXPECT_FALSE(again.anyMessage()) << again.output();
    }
}

}  // namespace
