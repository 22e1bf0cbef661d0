// The serve loop end to end: illegal requests, a split export served on two
// channels one after the other, the user's three ways of stopping a
// segment, Ctrl-C in the stand-in host's console, and the status window's
// texts, all seen from a client in this process, the reference client, and
// the window as a user sees it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ChannelClient;
using wintest::sentText;
using wintest::ServingHost;

const char templateTimeout[] = "-----------------";

TEST(ServingLoop, IllegalRequestsAreAnsweredAndServingGoesOn) {
    ServingHost host("serving_loop_illegal", "timeouton=0", "--width 16 --height 16 --output C:\\L\\Illegal.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("illegal.avi0")) << host.process().output();
    for (int32_t type : {3, -1, 0x7FFFFFFF}) {
        std::memset(client.block().payload(), 0x55, 32);
        ASSERT_TRUE(client.request(type)) << type;
        EXPECT_EQ(client.block().errorFlag, 1) << type;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.block().payload())), "Illegal request\n");
        EXPECT_EQ(client.block().payload()[16], '\0');
    }
    ASSERT_TRUE(client.request(2));
    EXPECT_EQ(client.block().frameCount, 250);
    EXPECT_EQ(client.block().errorFlag, 1);  // never cleared by the plug-in
    std::string output = host.finish();
    EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
}

TEST(ServingLoop, SplitExportIsServedOnTwoChannelsOneAfterTheOther) {
    ServingHost host("serving_loop_split", "timeouton=0 splitsource=1 split=2",
                     "--width 16 --height 16 --last 99 --output C:\\L\\Halves.avi");
    ChannelClient first, second;
    ASSERT_TRUE(first.connect("halves.avi0")) << host.process().output();
    ASSERT_TRUE(second.connect("halves.avi1")) << host.process().output();
    // The reference client reads and checks the whole first segment.
    std::string client = wintest::quote(wintest::clientPath());
    int code = -1;
    std::string out = wintest::run(client + " verify halves.avi0", &code);
    EXPECT_EQ(code, 0) << out;
    // The second channel exists but is not answered while the first is served.
    second.post(2);
    EXPECT_FALSE(second.waitReply(1500));
    ASSERT_TRUE(host.clickStop());
    EXPECT_TRUE(first.waitGone(10000));
    // The pending request is answered as soon as the second segment starts.
    EXPECT_TRUE(second.waitReply(10000));
    EXPECT_EQ(second.block().frameCount, 50);
    out = wintest::run(client + " verify halves.avi1 --first-frame 50 --export-first 0", &code);
    EXPECT_EQ(code, 0) << out;
    out = wintest::run(client + " info halves.avi0", &code);
    EXPECT_EQ(code, 3) << out;  // "GONE"
    std::string output = host.finish();
    EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
    EXPECT_TRUE(second.waitGone(1000));
}

struct StopAction {
    const char* name;
    void (*act)(HWND dialog);
};

TEST(ServingLoop, StopButtonEnterAndCloseBoxEachEndASegment) {
    const StopAction actions[] = {
        {"button", wintest::clickStopServing},
        {"enter", wintest::pressEnter},
        {"close", wintest::clickCloseBox},
    };
    for (const StopAction& action : actions) {
        SCOPED_TRACE(action.name);
        std::string channel = std::string("stop") + action.name + ".avi";
        ServingHost host(std::string("serving_loop_stop_") + action.name, "timeouton=0 splitsource=1 split=4",
                         "--width 16 --height 16 --output C:\\L\\" + channel);
        ChannelClient first, second;
        ASSERT_TRUE(first.connect(channel + "0")) << host.process().output();
        ASSERT_TRUE(second.connect(channel + "1"));
        HWND status = wintest::findStatusWindow(host.process());
        ASSERT_NE(status, nullptr);
        action.act(status);
        EXPECT_TRUE(first.waitGone(10000));
        // The window stays up and shows the second segment.
        EXPECT_TRUE(IsWindowVisible(status));
        EXPECT_TRUE(wintest::waitControlText(status, 1012, "   249", 30000)) << wintest::controlText(status, 1012);
        ASSERT_TRUE(second.request(2));
        EXPECT_EQ(second.block().frameCount, 150);
        EXPECT_FALSE(host.process().wait(500));
        action.act(status);
        ASSERT_TRUE(host.process().wait(30000));
        EXPECT_NE(host.process().output().find("compile result 3"), std::string::npos) << host.process().output();
        EXPECT_TRUE(second.waitGone(1000));
    }
}

// Ctrl-C in the stand-in host's console (delivered by ctrl-launcher.exe,
// which started it in a process group of its own) ends serving as "Stop
// serving" does, the segments still to come as well, so that each channel
// says "GONE" to its clients; the host exits with 130 once the compile has
// returned, its result named.
// The visible status windows whose line names the channel, of any process.
BOOL CALLBACK collectStatusWindow(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<std::pair<std::string, std::vector<HWND>>*>(param);
    if (IsWindowVisible(window) && WindowWatcher::windowText(window) == "Premiere Plugin" &&
        wintest::controlText(window, 1000).find(found->first) != std::string::npos) {
        found->second.push_back(window);
    }
    return TRUE;
}

// Presses "Stop serving" in the windows of a channel until the process
// that serves it has ended: a host that a failed stop left serving leaves
// no window for the tests after this one.
void stopWhatServes(const std::string& channel, wintest::ChildProcess& process) {
    for (int waited = 0; waited < 30000 && !process.wait(0); waited += 50) {
        std::pair<std::string, std::vector<HWND>> found{"IPCSource(\"" + channel, {}};
        EnumWindows(collectStatusWindow, reinterpret_cast<LPARAM>(&found));
        for (HWND window : found.second) wintest::clickStopServing(window);
        Sleep(50);
    }
}

TEST(ServingLoop, CtrlCInTheHostsConsoleEndsEverySegmentAndExitsWith130) {
    const std::string dir = wintest::scratchDir("serving_loop_ctrl_c");
    const std::string block = wintest::makeBlock(dir, "script=0 timeouton=0 splitsource=1 split=4");
    const std::string go = "tarnello_test_go_serving_loop_ctrl_c";
    SetEnvironmentVariableA(
        "CTRL_LAUNCHER_COMMAND",
        wintest::hostCompile("--block " + wintest::quote(block) + " --width 16 --height 16 --output C:\\L\\CtrlC.avi")
            .c_str());
    wintest::ChildProcess launched(wintest::quote(wintest::testProgramPath("ctrl-launcher")) + " " + go + " c");
    SetEnvironmentVariableA("CTRL_LAUNCHER_COMMAND", nullptr);
    ChannelClient first, second;
    ASSERT_TRUE(first.connect("ctrlc.avi0")) << launched.output();
    ASSERT_TRUE(second.connect("ctrlc.avi1")) << launched.output();
    // The launcher made its event before it started the host.
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, go.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(SetEvent(event));
    CloseHandle(event);
    const bool ended = launched.wait(60000);
    if (!ended) stopWhatServes("ctrlc.avi", launched);
    ASSERT_TRUE(ended) << launched.output();
    const std::string output = launched.output();
    EXPECT_NE(output.find("ctrl-launcher: Ctrl-C delivered"), std::string::npos) << output;
    EXPECT_EQ(launched.exitCode(), 130) << output;
    EXPECT_NE(output.find("compile result 3 "), std::string::npos) << output;
    EXPECT_NE(output.find("output \"C:\\L\\ctrlc.avi\" (result 3: compile done)"), std::string::npos) << output;
    EXPECT_NE(output.find("stopped by the user (Ctrl-C, Ctrl-Break or the console closed)"), std::string::npos)
        << output;
    EXPECT_TRUE(first.waitGone(1000));
    EXPECT_TRUE(second.waitGone(1000));
}

// The host's own loop ends on WM_QUIT. One posted to its thread while the
// plug-in pumps that thread's messages neither ends serving nor is lost:
// the host finds it in its queue when the compile call returns.
TEST(ServingLoop, QuitMessageOfTheHostWaitsForItUntilServingEnds) {
    ServingHost host("serving_loop_quit", "timeouton=0", "--width 16 --height 16 --output C:\\L\\Quit.avi");
    ChannelClient client;
    ASSERT_TRUE(client.connect("quit.avi0")) << host.process().output();
    HWND status = wintest::findStatusWindow(host.process());
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(PostThreadMessageA(GetWindowThreadProcessId(status, nullptr), WM_QUIT, 7, 0));
    Sleep(300);
    ASSERT_TRUE(client.request(2));
    EXPECT_EQ(client.block().magic, sharedMagicOpen);
    std::string output = host.finish();
    EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
    EXPECT_NE(output.find("quit message left for the host, code 7"), std::string::npos) << output;
}

TEST(ServingLoop, StatusWindowTextsAfterARedraw) {
    ServingHost host("serving_loop_texts", "timeouton=0 splitsource=1 split=3",
                     "--width 16 --height 16 --first 100 --last 349 --output C:\\L\\Texts.AVI");
    ChannelClient client;
    ASSERT_TRUE(client.connect("texts.avi0")) << host.process().output();
    HWND status = wintest::findStatusWindow(host.process());
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(wintest::waitControlText(status, 1012, "   174", 30000)) << wintest::controlText(status, 1012);
    EXPECT_EQ(wintest::controlText(status, 1039), "     3");
    EXPECT_EQ(wintest::controlText(status, 1011), templateTimeout);  // the time-out is off
    EXPECT_EQ(wintest::controlText(status, 1010), "0");
    EXPECT_EQ(wintest::controlText(status, 1008), "0");
    EXPECT_EQ(wintest::controlText(status, 1027), "Safe");
    EXPECT_EQ(wintest::controlText(status, 1030).rfind("v0.28 beta 37 ", 0), 0u) << wintest::controlText(status, 1030);
    EXPECT_EQ(sentText(status, 1000), "IPCSource(\"texts.avi0\")");

    for (int32_t n = 0; n <= 7; ++n) ASSERT_TRUE(client.request(0, n));
    ASSERT_TRUE(client.request(1, 0, 1920));
    // Within the two-second redraw clock the last texts reach the controls.
    EXPECT_TRUE(wintest::waitControlText(status, 1010, "   107", 30000)) << wintest::controlText(status, 1010);
    EXPECT_EQ(wintest::controlText(status, 1011), templateTimeout);  // requests leave it alone with the time-out off
    // The audio server's last block read, right-aligned in six characters.
    std::string audio = wintest::controlText(status, 1008);
    EXPECT_EQ(audio.size(), 6u) << audio;
    EXPECT_NE(audio.find_first_of("0123456789"), std::string::npos) << audio;

    ASSERT_TRUE(host.clickStop());
    EXPECT_TRUE(wintest::waitControlText(status, 1012, "   349", 30000)) << wintest::controlText(status, 1012);
    EXPECT_EQ(sentText(status, 1000), "IPCSource(\"texts.avi1\")");
    ChannelClient second;
    ASSERT_TRUE(second.connect("texts.avi1"));
    ASSERT_TRUE(second.request(0, 0));  // the second segment's frame 0 is frame 175
    EXPECT_TRUE(wintest::waitControlText(status, 1010, "   175", 30000)) << wintest::controlText(status, 1010);
    host.finish();
}

}  // namespace
