// The reference client against channels that this test process makes and
// serves itself: a channel that does not exist or appears late, one that is
// "GONE" or goes "GONE" while the client waits, one whose server never
// replies, one whose mutex another client keeps, and the exit codes and
// messages of each. The client runs as its own process and opens the named
// objects exactly as it opens the plug-in's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/object_name.h"
#include "common/shared_block.h"
#include "support/test_support.h"

namespace {

// How the test's server answers each request.
// infoOnly answers the stream information and no other request.
enum class Serve { info, neverReply, goneOnRequest, illegal, infoOnly };

// A channel made the way the plug-in makes one, served by a thread of this
// process.
class TestChannel {
public:
    // The name goes into four object names, one pattern each for mutex, request, reply and data.
    // The objects exist before the server thread starts, because that thread uses them without
    // further checks.
    TestChannel(const std::string& name, Serve serve) : serve_(serve) {
        mutex_ = CreateMutexA(nullptr, FALSE, objectName(channelMutexPattern, name).c_str());
        // Both events are auto-reset and start unsignalled: one successful wait uses up one
        // signal, so a request is served and counted once.
        request_ = CreateEventA(nullptr, FALSE, FALSE, objectName(channelRequestPattern, name).c_str());
        reply_ = CreateEventA(nullptr, FALSE, FALSE, objectName(channelReplyPattern, name).c_str());
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                      objectName(channelDataPattern, name).c_str());
        // A length of 0 maps the view to the end of the mapping.
        block_ = static_cast<SharedBlock*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
        std::memset(block_, 0, size);
        block_->magic = sharedMagicOpen;
        block_->version = sharedVersion;
        // Started last, in the body rather than the initialiser list: the thread reads handles,
        // the block and the atomics declared after server_, which are all set by now.
        server_ = std::thread([this] { serveRequests(); });
    }

    // The join must come before the unmapping and closing, as the thread may still be using the
    // block and handles. It notices stop_ after its current wait of at most 50 ms, or after
    // finishing a request.
    ~TestChannel() {
        stop_ = true;
        server_.join();
        UnmapViewOfFile(block_);
        for (HANDLE h : {mapping_, reply_, request_, mutex_}) CloseHandle(h);
    }

    bool ready() const { return block_ != nullptr; }
    // Changes the block alone and signals no event, so a waiting client learns of it by looking at
    // the magic again.
    void markGone() { block_->magic = sharedMagicGone; }
    HANDLE mutex() const { return mutex_; }
    int requests() const { return requests_; }
    // Whether the client held the mutex while each request was served.
    bool mutexHeldByClient() const { return mutexHeldEveryTime_; }

    // One 64 x 48 frame at 4 bytes a pixel, 12288 bytes, plus the header.
    static constexpr DWORD size = 64 * 48 * 4 + sharedHeaderBytes;

private:
    void serveRequests() {
        while (!stop_) {
            if (WaitForSingleObject(request_, 50) != WAIT_OBJECT_0) continue;
            requests_++;
            if (WaitForSingleObject(mutex_, 0) != WAIT_TIMEOUT) {
                mutexHeldEveryTime_ = false;
                ReleaseMutex(mutex_);
            }
            Serve serve = serve_;
            if (serve == Serve::infoOnly)
                serve = block_->requestType == requestStreamInfo ? Serve::info : Serve::neverReply;
            switch (serve) {
                case Serve::infoOnly:
                case Serve::info:
                    block_->param1 = static_cast<int32_t>(size);
                    block_->param2 = static_cast<int32_t>(size);
                    block_->param3 = 64;
                    block_->height = 48;
                    block_->rate = 30000;
                    block_->scale = 1001;
                    block_->frameCount = 100;
                    block_->pixelType = pixelTypeBgra32;
                    block_->audioRate = 48000;
                    block_->audioSampleCount = 160160;
                    block_->stereo = 1;
                    block_->sixteenBit = 1;
                    SetEvent(reply_);
                    break;
                case Serve::illegal:
                    block_->errorFlag = 1;
                    std::strcpy(reinterpret_cast<char*>(block_->payload()), "Illegal request\n");
                    SetEvent(reply_);
                    break;
                case Serve::goneOnRequest:
                    Sleep(200);
                    markGone();
                    break;
                case Serve::neverReply:
                    break;
            }
        }
    }

    Serve serve_;
    HANDLE mutex_ = nullptr;
    HANDLE request_ = nullptr;
    HANDLE reply_ = nullptr;
    HANDLE mapping_ = nullptr;
    SharedBlock* block_ = nullptr;
    std::thread server_;
    // Shared by the test's thread and the server thread without a lock, hence atomic.
    // mutexHeldEveryTime_ also stays true when no request came, so it means something only
    // together with the request count.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<bool> mutexHeldEveryTime_{true};
};

using wintest::ClientRun;
using wintest::runClient;

TEST(ClientFailure, NoSuchChannelEndsWithCodeTwoAfterTheConnectTimeout) {
    ClientRun r = runClient("info client_fail_none.avi0 --connect-timeout 300");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("no channel \"client_fail_none.avi0\" (waited 300 ms)"), std::string::npos) << r.output;
}

TEST(ClientFailure, ChannelThatAppearsLateIsConnectedAndItsInfoPrinted) {
    // Runs beside the test, since the channel has to be made while the client is still waiting.
    wintest::ChildProcess client(wintest::quote(wintest::clientPath()) +
                                 " info client_fail_late.avi0 --connect-timeout 60000");
    ASSERT_TRUE(client.started());
    // The channel appears once the client has said that it waits for it
    // (the line names the channels other tests serve meanwhile).
    const std::string waiting =
        "tarnello-client: waiting for the channel \"client_fail_late.avi0\" to appear for at most 60000 ms";
    for (int waited = 0; waited < 60000 && client.output().find('\n') == std::string::npos; waited += 20) {
        Sleep(20);
    }
    // Without a line break find gives npos, and npos + 1 wraps to 0: the line is then empty and
    // the next check fails.
    const std::string waitingLine = client.output().substr(0, client.output().find('\n') + 1);
    EXPECT_EQ(waitingLine.rfind(waiting, 0), 0u) << waitingLine;
    TestChannel channel("client_fail_late.avi0", Serve::info);
    ASSERT_TRUE(channel.ready());
    ASSERT_TRUE(client.wait(60000));
    EXPECT_EQ(client.exitCode(), 0) << client.output();
    const std::string expected = "blockSize " + std::to_string(TestChannel::size) +
                                 "\nwidth 64\nheight 48\nrate 30000\nscale 1001\nframeCount 100\npixelType 19\n"
                                 "audioRate 48000\naudioSampleCount 160160\nstereo 1\nsixteenBit 1\nerrorFlag 0\n";
    // Compares the whole output, so a second notice or any extra line would fail the test.
    EXPECT_EQ(client.output(), waitingLine + expected);
    EXPECT_EQ(channel.requests(), 1);
    EXPECT_TRUE(channel.mutexHeldByClient());
}

TEST(ClientFailure, ChannelAlreadyGoneEndsWithCodeThreeWithoutARequest) {
    // This server would answer if asked, so a count of 0 shows that the client looked at the magic
    // before signalling a request.
    TestChannel channel("client_fail_gone.avi0", Serve::info);
    channel.markGone();
    ClientRun r = runClient("verify client_fail_gone.avi0 --connect-timeout 5000");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("channel \"client_fail_gone.avi0\" is GONE"), std::string::npos) << r.output;
    EXPECT_EQ(channel.requests(), 0);
}

// The plug-in closes the channel without answering the request in hand: the
// client sees "GONE" while it waits, long before its reply time-out.
TEST(ClientFailure, ChannelGoingGoneDuringTheWaitEndsWithCodeThree) {
    TestChannel channel("client_fail_going.avi0", Serve::goneOnRequest);
    // The reply time-out of 600000 ms is ten times the 60000 ms given to the run, so it cannot be
    // what ends the client.
    ClientRun r = runClient("info client_fail_going.avi0 --reply-timeout 600000", 60000);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("is GONE"), std::string::npos) << r.output;
    EXPECT_EQ(channel.requests(), 1);
}

// The line names the request in words: what the client asked for.
TEST(ClientFailure, ReplyThatNeverComesEndsWithCodeFour) {
    struct Case {
        const char* name;
        Serve serve;
        const char* command;
        const char* arguments;  // after the channel's name
        const char* request;    // in the line
        int requests;
    };
    const Case cases[] = {
        {"the stream information", Serve::neverReply, "frames", "--all", "the request for the stream information", 1},
        {"a frame", Serve::infoOnly, "frames", "--list 7", "the request for frame 7", 2},
        {"audio", Serve::infoOnly, "audio", "--first 4800 --count 100", "the request for the audio at sample 4800", 2},
    };
    for (const Case& c : cases) {
        TestChannel channel("client_fail_silent.avi0", c.serve);
        ClientRun r =
            runClient(std::string(c.command) + " client_fail_silent.avi0 " + c.arguments + " --reply-timeout 500");
        EXPECT_EQ(r.exitCode, 4) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("no reply from channel \"client_fail_silent.avi0\" to ") + c.request +
                                " within 500 ms"),
                  std::string::npos)
            << c.name << "\n"
            << r.output;
        EXPECT_EQ(channel.requests(), c.requests) << c.name;
    }
}

// A server with no status window that names the channel: the client cannot
// tell when it ends, says so once, and waits the fall-back minute.
TEST(ClientFailure, ServerThatCannotBeFoundIsWaitedForAMinuteAndSaidSoOnce) {
    TestChannel channel("client_fail_unseen.avi0", Serve::neverReply);
    ClientRun r = runClient("info client_fail_unseen.avi0", 180000);
    EXPECT_EQ(r.exitCode, 4) << r.output;
    const std::string notice = "tarnello-client: cannot find the process serving \"client_fail_unseen.avi0\"";
    const size_t first = r.output.find(notice);
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(notice, first + 1), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("no reply from channel \"client_fail_unseen.avi0\" to the request for the stream "
                            "information within 60000 ms (the process serving it was not found)"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(channel.requests(), 1);
}

TEST(ClientFailure, MutexKeptByAnotherClientEndsWithCodeFourAndNoRequest) {
    TestChannel channel("client_fail_busy.avi0", Serve::info);
    // A mutex belongs to the thread that took it, so this same thread holds it throughout the
    // client's run and releases it afterwards.
    ASSERT_EQ(WaitForSingleObject(channel.mutex(), 0), WAIT_OBJECT_0);
    ClientRun r = runClient("info client_fail_busy.avi0 --reply-timeout 500");
    ReleaseMutex(channel.mutex());
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_NE(r.output.find("held by another client"), std::string::npos) << r.output;
    // The client must own the mutex before it signals, so no request may have arrived.
    EXPECT_EQ(channel.requests(), 0);
}

TEST(ClientFailure, RawRequestPrintsTheErrorReplyAndItsText) {
    TestChannel channel("client_fail_raw.avi0", Serve::illegal);
    ClientRun r = runClient("request client_fail_raw.avi0 --type 3 --p1 -7 --p2 9");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The reserved zeros come from the cleared block, and the client prints the payload's line
    // break as a backslash and an n.
    for (const char* line : {"magic TRNL\n", "version 2\n", "requestType 3\n", "errorFlag 1\n", "param1 -7\n",
                             "param2 9\n", "reserved 000000 000000 0000\n", "payloadText Illegal request\\n\n"}) {
        EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
    }
}

TEST(ClientFailure, UsageErrorsEndWithCodeFive) {
    // No test channel is made for these names: code 5 instead of 2 shows that the arguments are
    // rejected before a missing channel is reported. The cases include a missing command, an
    // unknown one, missing or conflicting selections, and a time-out that is not a number.
    const char* cases[] = {
        "",
        "play clip.avi0",
        "frames clip.avi0",
        "frames clip.avi0 --all --random 3",
        "audio clip.avi0 --first 0",
        "request clip.avi0 --p1 4",
        "info clip.avi0 --all",
        "info clip.avi0 --connect-timeout soon",
        "pull clip.avi0",
    };
    for (const char* arguments : cases) {
        ClientRun r = runClient(arguments);
        EXPECT_EQ(r.exitCode, 5) << arguments << "\n" << r.output;
        EXPECT_NE(r.output.find("--help"), std::string::npos) << arguments << "\n" << r.output;
    }
}

}  // namespace
