// The idle watchdog end to end: with the time-out on and a limit of 5, no
// count before the first request, then the counts 1 to 5 in the status
// window, one a second, and the end of the segment at the sixth time-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ChannelClient;
using wintest::ServingHost;

const char templateTimeout[] = "-----------------";

TEST(ServingIdle, TimeOutCountsOnlyAfterTheFirstRequestThenEnds) {
    ServingHost host("serving_loop_idle", "timeouton=1 timeout=5", "--width 16 --height 16 --output C:\\L\\Idle.avi");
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
    // (The request's "0" reaches the control only when the two-second redraw
    // clock lets it, so it may be skipped.)
    std::vector<std::string> counts;
    for (const std::string& text : seen) {
        if (text != templateTimeout && text != "0") counts.push_back(text);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"  1", "  2", "  3", "  4", "  5"})) << ::testing::PrintToString(seen);
    // Five waits of a second each at least (input from a busy screen
    // restarts a wait, so there is no upper bound to hold it to).
    EXPECT_GE(ended, 5000u);
    EXPECT_TRUE(client.waitGone(1000));
}

}  // namespace
