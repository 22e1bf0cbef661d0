// locks: desktop
// Clients that fail the plug-in: one killed in the middle of a session (while
// it waits for a reply the host is still rendering, so the reply comes to no
// one and the mutex it held is abandoned; and one killed at any moment of a
// pull), and one that never connects. The plug-in serves on, the next client
// is answered right, and serving ends only by the idle time-out or the
// user's stop, the compile returning 3.
#include <gtest/gtest.h>

#include <string>

#include "fault_export.h"
#include "resources/resource_ids.h"

namespace {

// Random access, so that a second client may read the export from its start
// again after the first one was killed halfway. The idle time-out (20 s) is
// what the next client's process has to start and send its first request
// in: long enough on a loaded machine, and it still ends the segment.
const char settings[] = "script=0 timeouton=1 timeout=20 random=1";
const char smallExport[] = "--width 64 --height 48 --first 0 --last 59";

TEST(FaultClient, KilledWhileItsReplyIsRenderedTheNextClientIsAnsweredRight) {
    fault::Export served("KilledWaiting", settings, std::string(smallExport) + " --pause-at video:10", true);
    wintest::ChildProcess first(fault::clientCommand("frames " + served.channel() + " --all"));
    ASSERT_TRUE(served.waitForOutput("host paused at video 10")) << served.output();
    // The client waits for frame 10 inside its exchange, holding the mutex.
    first.kill();
    ASSERT_TRUE(first.wait(30000));
    served.continueHost();  // the plug-in finishes frame 10 and replies to no one
    served.continueHost();  // the next client's frame 10 passes the same pause
    fault::ClientRun next = fault::runClient("verify " + served.channel());
    EXPECT_EQ(next.exitCode, 0) << next.output;
    // Nobody stops it: the idle time-out ends the segment.
    EXPECT_TRUE(served.endsWithResult3(120000)) << served.output();
    EXPECT_FALSE(served.anyMessage()) << served.output();
}

TEST(FaultClient, KilledInTheMiddleOfAPullServingGoesOnAndTimesOut) {
    fault::Export served("KilledPulling", settings, std::string(smallExport) + " --frame-delay 20");
    wintest::ChildProcess first(
        fault::clientCommand("pull " + served.channel() + " --video " + wintest::quote(served.dir() + "\\pull.raw")));
    for (int waited = 0; waited < 60000 && served.calls("video").size() < 20; waited += 10) Sleep(10);
    ASSERT_GE(served.calls("video").size(), 20u) << served.output();
    first.kill();
    ASSERT_TRUE(first.wait(30000));
    fault::ClientRun info = fault::runClient("info " + served.channel());
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("width 64\n"), std::string::npos) << info.output;
    fault::ClientRun next = fault::runClient("verify " + served.channel());
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_TRUE(served.endsWithResult3(120000)) << served.output();
    EXPECT_FALSE(served.anyMessage()) << served.output();
}

// No request ever comes: the idle time-out does not count before the first
// one, so the export stays served, well past the limit, until the user ends
// it with the close box.
TEST(FaultClient, NeverConnectingClientLeavesTheExportServedUntilTheUserEndsIt) {
    fault::Export served("NeverConnects", settings, smallExport);
    HWND status = served.statusWindow();
    ASSERT_NE(status, nullptr) << served.output();
    const std::string template_ = wintest::controlText(status, IDC_STATUS_TIMEOUT);
    EXPECT_FALSE(served.host().wait(5000)) << "ended without a request or a stop";
    EXPECT_EQ(wintest::controlText(status, IDC_STATUS_TIMEOUT), template_);
    wintest::clickCloseBox(status);
    EXPECT_TRUE(served.endsWithResult3(120000)) << served.output();
    EXPECT_TRUE(served.calls("video").empty());
    EXPECT_EQ(fault::runClient("info " + served.channel() + " --connect-timeout 200").exitCode, 2)
        << "the channel's objects are gone with the compile";
}

}  // namespace
