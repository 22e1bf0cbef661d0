// The channel against the native in-process kernel objects: names, block
// size, the fresh block, close with "GONE", the wait, and hostile states of
// the named objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "native_platform/native_test_hooks.h"
#include "serving/ipc_channel.h"
#include "doubles/host_double.h"

namespace {

// Drives IpcChannel from opening to closing and judges it by what the platform layer then reports.
// Tests play the other process by looking up events by name or mapping the named section a second
// time, so the block can still be read after the channel has dropped its own view. The message
// list and the wait length outlive a single test, so the fixture resets both before each one.
// Object counts are compared with a count taken at the start of the test, not with zero.
class Channel : public testing::Test {
protected:
    void SetUp() override {
        platform::test::clearMessages();
        platform::test::setWaitMilliseconds(1000);
    }
    void TearDown() override { platform::test::setWaitMilliseconds(1000); }
};

const char failureText[] = "Unable to create IPC objects.  Try using a different file name.";

TEST_F(Channel, CreatesTheFourNamedObjects) {
    HostDouble host(16, 16, 0, 9);
    IpcChannel channel;
    ASSERT_EQ(channel.open("clip.avi0", host.record, host.callbacks), 0);
    EXPECT_STREQ(channel.name, "clip.avi0");
    EXPECT_NE(platform::test::findEvent("Tarnello__request__clip.avi0"), nullptr);
    EXPECT_NE(platform::test::findEvent("Tarnello__reply__clip.avi0"), nullptr);
    std::size_t bytes = 0;
    EXPECT_EQ(platform::test::openSectionView("Tarnello__data__clip.avi0", &bytes), channel.view);
    EXPECT_EQ(bytes, static_cast<std::size_t>(channel.size));
    // The mutex is the fourth object: every object of the channel is live.
    EXPECT_EQ(channel.isOpen, 1);
    EXPECT_NE(channel.mutex, nullptr);
    EXPECT_TRUE(platform::test::messages().empty());
}

// A pixel takes four bytes and the header 60: 720 x 576 x 4 = 1658880 beats 8008 audio bytes, and
// adding 60 gives 1658940. A 16 x 16 frame needs only 1024, so audio decides: 8008 + 60 = 8068. A
// size that does not fit gives -1; 46341 x 46341 passes 2^31 - 1 even before the four bytes per
// pixel.
TEST_F(Channel, BlockSizeIsTheLargerOfFrameAndAudioBlockPlusHeader) {
    struct Case {
        int32_t width, height, audioBlock, size;
    } cases[] = {
        {720, 576, 8008, 1658940}, {16, 16, 8008, 8068},
        {0, 0, 100, 160},          {-16, 16, -5, 60},  // nothing negative shrinks the header
        {46341, 46341, 4, -1},                         // a frame beyond 2 GB does not wrap to a small block
    };
    for (const Case& c : cases) {
        HostDouble host(0, 0, 0, 0);
        host.record.width = c.width;
        host.record.height = c.height;
        EXPECT_EQ(channelBlockSize(host.record, c.audioBlock), c.size) << c.width << "x" << c.height;
    }
}

TEST_F(Channel, FreshBlockIsMagicVersionAndZeros) {
    HostDouble host(16, 16, 0, 9);
    host.maxAudioBlock = 8008;
    IpcChannel channel;
    ASSERT_EQ(channel.open("fresh0", host.record, host.callbacks), 0);
    ASSERT_EQ(channel.size, 8068);
    auto* bytes = reinterpret_cast<const unsigned char*>(channel.view);
    EXPECT_EQ(std::memcmp(bytes, "TRNL", 4), 0);
    EXPECT_EQ(channel.view->version, 2);
    // The magic fills bytes 0 to 3 and the version 4 to 7, so the zeros start at 8 and must reach
    // the last payload byte.
    for (int i = 8; i < channel.size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(channel.payloadBytes(), 8008);
}

TEST_F(Channel, FreshBlockClearsWhatAnEarlierUserLeft) {
    HostDouble host(16, 16, 0, 9);
    // Created first and held open, so that the channel gets this used memory and not a new section
    // that is zero anyway.
    platform::Handle section = platform::createSection("Tarnello__data__reused0", 8068 + 100);
    std::size_t bytes = 0;
    auto* memory = static_cast<unsigned char*>(platform::mapSection(section, &bytes));
    std::memset(memory, 0x5A, bytes);
    IpcChannel channel;
    ASSERT_EQ(channel.open("reused0", host.record, host.callbacks), 0);
    // Offset 100 lies beyond the 60-byte header, so clearing the header alone would not pass.
    EXPECT_EQ(memory[100], 0);
    EXPECT_EQ(memory[channel.size - 1], 0);
    channel.close();
    platform::unmapSection(memory);
    platform::closeHandle(section);
}

TEST_F(Channel, CloseWritesGoneAndReleasesEachObjectOnce) {
    int before = platform::test::liveObjects();
    HostDouble host(16, 16, 0, 9);
    platform::Handle clientSection;
    unsigned char* clientView;
    {
        IpcChannel channel;
        ASSERT_EQ(channel.open("gone0", host.record, host.callbacks), 0);
        EXPECT_EQ(platform::test::liveObjects(), before + 4);
        // A client that keeps the section mapped.
        clientSection = platform::createSection("Tarnello__data__gone0", channel.size);
        std::size_t bytes = 0;
        clientView = static_cast<unsigned char*>(platform::mapSection(clientSection, &bytes));
        channel.close();
        EXPECT_EQ(channel.isOpen, 0);
        EXPECT_EQ(channel.view, nullptr);
        EXPECT_EQ(std::memcmp(clientView, "GONE", 4), 0);
        EXPECT_EQ(platform::test::liveObjects(), before + 1);  // only the client's section
    }                                                          // destroying a closed channel releases nothing again
    EXPECT_EQ(platform::test::liveObjects(), before + 1);
    platform::unmapSection(clientView);
    platform::closeHandle(clientSection);
    EXPECT_EQ(platform::test::liveObjects(), before);
}

// The destructor has to do the work of close when nobody called it, and must also cope with a
// channel that was never opened.
TEST_F(Channel, DestroyingAnOpenChannelClosesIt) {
    int before = platform::test::liveObjects();
    HostDouble host(16, 16, 0, 9);
    {
        IpcChannel channel;
        ASSERT_EQ(channel.open("destroyed0", host.record, host.callbacks), 0);
    }
    EXPECT_EQ(platform::test::liveObjects(), before);
    { IpcChannel neverOpened; }
    EXPECT_EQ(platform::test::liveObjects(), before);
}

TEST_F(Channel, RequestsAreSeenByTheNextWaitAndTwoCountAsOne) {
    HostDouble host(16, 16, 0, 9);
    IpcChannel channel;
    ASSERT_EQ(channel.open("wait0", host.record, host.callbacks), 0);
    platform::test::setWaitMilliseconds(50);
    void* request = platform::test::findEvent("Tarnello__request__wait0");
    // The event holds a signalled state and no count, so the second signal adds nothing. The first
    // wait uses it up and returns 0, the next runs out after 50 ms with 258, and posted input ends
    // the third with 1.
    platform::signalEvent(request);
    platform::signalEvent(request);
    EXPECT_EQ(channel.waitForRequest(), 0u);
    EXPECT_EQ(channel.waitForRequest(), 258u);
    platform::test::postInput();
    EXPECT_EQ(channel.waitForRequest(), 1u);
}

TEST_F(Channel, ReplySignalsTheReplyEvent) {
    HostDouble host(16, 16, 0, 9);
    IpcChannel channel;
    ASSERT_EQ(channel.open("reply0", host.record, host.callbacks), 0);
    // The delay normally lets the wait below begin before the reply. The thread holds the channel
    // by reference and must be joined before the channel is destroyed, so the wait is checked with
    // EXPECT, which still reaches the join on failure.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        channel.reply();
    });
    EXPECT_TRUE(platform::test::waitEvent("Tarnello__reply__reply0", 2000));
    later.join();
}

// The frame needs 1658940 bytes and the existing section has 4096. open fails without a view yet
// leaves isOpen at 1, so a caller must test the view before using the block. The inner scope runs
// the destructor before the bytes are checked, which covers closing too.
TEST_F(Channel, ExistingSmallerSectionIsRefusedAndNeverWritten) {
    HostDouble host(720, 576, 0, 9);
    platform::Handle small = platform::createSection("Tarnello__data__small0", 4096);
    std::size_t bytes = 0;
    auto* memory = static_cast<unsigned char*>(platform::mapSection(small, &bytes));
    std::memset(memory, 0x77, bytes);
    {
        IpcChannel channel;
        EXPECT_EQ(channel.open("small0", host.record, host.callbacks), -1);
        EXPECT_EQ(channel.view, nullptr);
        EXPECT_EQ(channel.payloadBytes(), 0);
        EXPECT_EQ(channel.isOpen, 1);
        ASSERT_EQ(platform::test::messages().size(), 1u);
        EXPECT_EQ(platform::test::messages()[0].text, failureText);
        EXPECT_EQ(platform::test::messages()[0].caption, "Tarnello Premiere plugin");
    }
    for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(memory[i], 0x77) << i;  // not even "GONE"
    platform::unmapSection(memory);
    platform::closeHandle(small);
}

TEST_F(Channel, ExistingLargerSectionIsUsed) {
    HostDouble host(16, 16, 0, 9);
    platform::Handle large = platform::createSection("Tarnello__data__large0", 100000);
    IpcChannel channel;
    EXPECT_EQ(channel.open("large0", host.record, host.callbacks), 0);
    EXPECT_NE(channel.view, nullptr);
    channel.close();
    platform::closeHandle(large);
}

// The size calculation already yields -1 here, so open must fail with one message and leave the
// object count as it was.
TEST_F(Channel, FrameTooLargeForAnySectionIsRefused) {
    int before = platform::test::liveObjects();
    HostDouble host(46341, 46341, 0, 9);
    IpcChannel channel;
    EXPECT_EQ(channel.open("huge0", host.record, host.callbacks), -1);
    EXPECT_EQ(channel.view, nullptr);
    ASSERT_EQ(platform::test::messages().size(), 1u);
    EXPECT_EQ(platform::test::liveObjects(), before);
    channel.reply();  // harmless without objects
    channel.close();
}

// The name is cut to 254 characters before the object names are built, so a client finds the
// objects only under the cut name.
TEST_F(Channel, NameLongerThanTheFieldIsCut) {
    HostDouble host(16, 16, 0, 9);
    std::string longName(400, 'x');
    IpcChannel channel;
    ASSERT_EQ(channel.open(longName.c_str(), host.record, host.callbacks), 0);
    EXPECT_EQ(std::string(channel.name), std::string(254, 'x'));
    EXPECT_NE(platform::test::findEvent(("Tarnello__request__" + std::string(254, 'x')).c_str()), nullptr);
}

}  // namespace
