// Two channels of one name: a second export whose output has the same name
// as one being served must not take over that export's block (clearing it
// under its client and answering in its place); a section left by a closed
// channel, which a client still holds, is taken again.
#include <gtest/gtest.h>

#include <cstring>

#include "native_platform/native_test_hooks.h"
#include "serving/ipc_channel.h"
#include "doubles/host_double.h"

namespace {

const char failureText[] = "Unable to create IPC objects.  Try using a different file name.";

class FaultChannel : public testing::Test {
protected:
    void SetUp() override { platform::test::clearMessages(); }
};

TEST_F(FaultChannel, SecondChannelOfANameBeingServedIsRefusedAndLeavesItsBlock) {
    struct Row {
        const char* name;
        int32_t width, height;  // the second export's frame
    } rows[] = {{"same size", 16, 16}, {"smaller frame", 8, 8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::test::clearMessages();
        HostDouble first(16, 16, 0, 9);
        HostDouble second(r.width, r.height, 0, 9);
        first.maxAudioBlock = second.maxAudioBlock = 16;
        IpcChannel serving;
        ASSERT_EQ(serving.open("twice0", first.record, first.callbacks), 0);
        serving.view->payload()[0] = 0x42;  // a reply in progress
        {
            IpcChannel again;
            EXPECT_EQ(again.open("twice0", second.record, second.callbacks), -1);
            EXPECT_EQ(again.view, nullptr);
            ASSERT_EQ(platform::test::messages().size(), 1u);
            EXPECT_EQ(platform::test::messages()[0].text, failureText);
        }
        // The refused channel released its handles without a word in the block.
        EXPECT_EQ(serving.view->magic, sharedMagicOpen);
        EXPECT_EQ(serving.view->payload()[0], 0x42);
        serving.close();
    }
}

TEST_F(FaultChannel, SectionOfAClosedChannelStillHeldByAClientIsTakenAgain) {
    HostDouble host(16, 16, 0, 9);
    host.maxAudioBlock = 16;
    platform::Handle held = nullptr;
    {
        IpcChannel before;
        ASSERT_EQ(before.open("held0", host.record, host.callbacks), 0);
        held = platform::createSection("Tarnello__data__held0", 0);  // the client's handle
        before.close();
    }
    std::size_t bytes = 0;
    auto* block = static_cast<SharedBlock*>(platform::mapSection(held, &bytes));
    EXPECT_EQ(block->magic, sharedMagicGone);
    IpcChannel after;
    EXPECT_EQ(after.open("held0", host.record, host.callbacks), 0);
    EXPECT_TRUE(platform::test::messages().empty());
    EXPECT_EQ(block->magic, sharedMagicOpen);  // the client sees the channel open again
    after.close();
    platform::unmapSection(block);
    platform::closeHandle(held);
}

}  // namespace
