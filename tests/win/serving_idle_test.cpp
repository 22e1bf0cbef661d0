// locks: desktop
// The idle watchdog end to end: with the time-out on and a limit of 5, no
// count before the first request, then the counts 1 to 5 in the status
// window, one a second, and the end of the segment at the sixth time-out,
// or at the first mouse movement over the window once the count is 5.
#include <gtest/gtest.h>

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
void parkMouse() { SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1); }

// The time-out control's counts, without the template and the requests' "0".
std::vector<std::string> countsShown(const ServingHost& host) {
    std::vector<std::string> counts;
    for (const std::string& text : host.shownTexts(1011)) {
        if (text != templateTimeout && text != "0") counts.push_back(text);
    }
    return counts;
}

// The host records every text the status window shows as its own thread
// writes it, so no count can slip past the test on a busy machine.
TEST(ServingIdle, TimeOutCountsOnlyAfterTheFirstRequestThenEnds) {
    ServingHost host("serving_loop_idle", "timeouton=1 timeout=5", "--width 16 --height 16 --output C:\\L\\Idle.avi");
    parkMouse();
    ChannelClient client;
    ASSERT_TRUE(client.connect("idle.avi0", 60000)) << host.process().output();
    HWND status = wintest::findStatusWindow(host.process(), 60000);
    ASSERT_NE(status, nullptr);
    // Longer than the limit without any request: nothing is counted.
    EXPECT_FALSE(host.process().wait(6500));
    EXPECT_EQ(wintest::controlText(status, 1011), templateTimeout);
    EXPECT_TRUE(countsShown(host).empty());

    const DWORD requested = GetTickCount();
    ASSERT_TRUE(client.request(2));
    ASSERT_TRUE(host.process().wait(120000));
    const DWORD ended = GetTickCount() - requested;
    EXPECT_NE(host.process().output().find("compile result 3"), std::string::npos);
    // Every count 1 to 5 was shown, in order. Then the sixth time-out ended
    // the segment, showing 6, unless something woke the loop first: windows
    // of tests running alongside repaint or pass input to this one (Wine
    // also wakes the wait for window-system events that leave no message),
    // and any wake-up ends a segment whose count has reached the limit.
    // (Input restarts a wait, so only a lower bound holds: five waits of a
    // second each at least.)
    std::vector<std::string> counts = countsShown(host);
    const std::vector<std::string> toFive{"  1", "  2", "  3", "  4", "  5"};
    if (counts.size() == 6) {
        EXPECT_EQ(counts.back(), "  6");
        counts.pop_back();
    }
    // On failure the host's log shows the texts and every message taken.
    EXPECT_EQ(counts, toFive) << wintest::readText(host.dir() + "\\texts.log");
    EXPECT_GE(ended, 5000u);
    EXPECT_TRUE(client.waitGone(30000));
}

// The host posts the mouse movements itself, from the same thread, at the
// moment the count it waits for is shown: before the plug-in waits again.
TEST(ServingIdle, MouseMovementNeitherAddsNorResetsButEndsTheSegmentAfterFiveCounts) {
    ServingHost host("serving_loop_idle_mouse", "timeouton=1 timeout=5",
                     "--width 16 --height 16 --output C:\\L\\IdleMouse.avi "
                     "--mouse-at-text \"1011=  2\" --mouse-at-text \"1011=  5\"");
    parkMouse();
    ChannelClient client;
    ASSERT_TRUE(client.connect("idlemouse.avi0", 60000)) << host.process().output();
    ASSERT_TRUE(client.request(2));
    ASSERT_TRUE(host.process().wait(120000));
    EXPECT_NE(host.process().output().find("compile result 3"), std::string::npos) << host.process().output();
    EXPECT_TRUE(client.waitGone(30000));

    // At the count of 2 the mouse moved: the count went on from 2, never
    // reset; after five counts the next movement ended the segment at once,
    // before a sixth time-out could be counted.
    EXPECT_EQ(countsShown(host), (std::vector<std::string>{"  1", "  2", "  3", "  4", "  5"}));
    // Nothing added: the movement restarted the wait, and three whole
    // time-outs were still needed to reach 5.
    DWORD movedAt = 0, fiveAt = 0;
    int moves = 0;
    for (const ServingHost::ShownText& t : host.shownTexts()) {
        if (t.controlId == 0 && moves++ == 0) movedAt = t.ticks;
        if (t.controlId == 1011 && t.text == "  5") fiveAt = t.ticks;
    }
    EXPECT_EQ(moves, 2);
    ASSERT_NE(movedAt, 0u);
    ASSERT_NE(fiveAt, 0u);
    EXPECT_GE(fiveAt - movedAt, 2950u);
}

}  // namespace
