// locks: desktop
// The idle watchdog end to end: with the time-out on and a limit of 5, no
// count before the first request, then the counts 1 to 5 in the status
// window, one a second, and the end of the segment at the sixth time-out,
// or at the first mouse movement over the window once the count is 5.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ChannelClient;
using wintest::ServingHost;

const char templateTimeout[] = "-----------------";

// The cursor out of the way in the screen's corner: windows of tests running
// alongside that come and go under it would wake the serve loop with mouse
// input, and every input wake-up starts a new one-second wait.
void parkMouse() {
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

// A mouse movement over the status window as the window system queues it for
// the window's thread. Posted straight to the window, so that windows of
// tests running alongside cannot take it by covering the status window.
bool moveMouseOver(HWND window, int nudge) {
    return PostMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(20 + nudge, 20)) != 0;
}

TEST(ServingIdle, TimeOutCountsOnlyAfterTheFirstRequestThenEnds) {
    ServingHost host("serving_loop_idle", "timeouton=1 timeout=5", "--width 16 --height 16 --output C:\\L\\Idle.avi");
    parkMouse();
    ChannelClient client;
    ASSERT_TRUE(client.connect("idle.avi0")) << host.process().output();
    HWND status = wintest::findStatusWindow(host.process());
    ASSERT_NE(status, nullptr);
    // Longer than the limit without any request: nothing is counted.
    EXPECT_FALSE(host.process().wait(6500));
    EXPECT_EQ(wintest::controlText(status, 1011), templateTimeout);

    ASSERT_TRUE(client.request(2));
    DWORD requested = GetTickCount();
    std::vector<std::string> seen;
    while (!host.process().wait(0) && GetTickCount() - requested < 60000) {
        std::string text = wintest::controlText(status, 1011);
        if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(text);
        Sleep(30);
    }
    DWORD ended = GetTickCount() - requested;
    ASSERT_TRUE(host.process().wait(1000));
    EXPECT_NE(host.process().output().find("compile result 3"), std::string::npos);
    // Every count 1 to 5 was on screen, in order; the sixth time-out ended it.
    // It shows 6 as well, but the window goes right after, so a poll may
    // miss that. (The request's "0" reaches the control only when the
    // two-second redraw clock lets it, so it may be skipped too.)
    std::vector<std::string> counts;
    for (const std::string& text : seen) {
        if (text != templateTimeout && text != "0") counts.push_back(text);
    }
    if (counts.size() == 6) {
        EXPECT_EQ(counts.back(), "  6");
        counts.pop_back();
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"  1", "  2", "  3", "  4", "  5"})) << ::testing::PrintToString(seen);
    // Five waits of a second each at least (input from a busy screen
    // restarts a wait, so there is no upper bound to hold it to).
    EXPECT_GE(ended, 5000u);
    EXPECT_TRUE(client.waitGone(1000));
}

TEST(ServingIdle, MouseMovementNeitherAddsNorResetsButEndsTheSegmentAfterFiveCounts) {
    ServingHost host("serving_loop_idle_mouse", "timeouton=1 timeout=5",
                     "--width 16 --height 16 --output C:\\L\\IdleMouse.avi");
    parkMouse();
    ChannelClient client;
    ASSERT_TRUE(client.connect("idlemouse.avi0")) << host.process().output();
    HWND status = wintest::findStatusWindow(host.process());
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(client.request(2));
    // At the count of 2 the mouse moves: the loop wakes, but the count goes
    // on from 2 and the segment is still served. (Windows of other tests that
    // come and go pass input to the host too and so restart its waits:
    // counting may take longer than a second a step.)
    ASSERT_TRUE(wintest::waitControlText(status, 1011, "  2", 30000)) << wintest::controlText(status, 1011);
    ASSERT_TRUE(moveMouseOver(status, 0));
    std::vector<std::string> seen{"  2"};
    bool five = false;
    const DWORD moved = GetTickCount();
    while (client.block().magic == sharedMagicOpen && GetTickCount() - moved < 30000) {
        std::string text = wintest::controlText(status, 1011);
        if (text != seen.back()) seen.push_back(text);
        if (text == "  5") {
            five = true;
            break;
        }
        Sleep(10);
    }
    const DWORD toFive = GetTickCount() - moved;
    ASSERT_TRUE(five) << ::testing::PrintToString(seen);
    // Never reset: the counts only rise (a loaded machine may keep this test
    // from seeing each one). Nothing added: the movement restarted the wait,
    // and three whole time-outs were still needed to reach 5.
    const std::vector<std::string> counts{"  2", "  3", "  4", "  5"};
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) &&
                std::includes(counts.begin(), counts.end(), seen.begin(), seen.end()))
        << ::testing::PrintToString(seen);
    EXPECT_GE(toFive, 2950u);
    // After five counts the next mouse movement ends the segment at once,
    // well before the sixth time-out a second later.
    ASSERT_TRUE(moveMouseOver(status, 1));
    EXPECT_TRUE(client.waitGone(600));
    EXPECT_NE(wintest::controlText(status, 1011), "  6");
    ASSERT_TRUE(host.process().wait(30000));
    EXPECT_NE(host.process().output().find("compile result 3"), std::string::npos) << host.process().output();
}

}  // namespace
