// The names users give the client for a channel: the status window's own
// line pasted, the file name with capitals, a near miss (answered with the
// channels served now) and a name that differs from the served one only in
// the case of a letter outside A to Z. The real client against the
// stand-in host serving the real plug-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

const char settings[] = "timeouton=1 timeout=600 random=1";

using wintest::ClientRun;
using wintest::runClient;

TEST(ClientChannelNames, PastedLinesCapitalsAndNearMisses) {
    wintest::ServingHost served("names_clip", settings,
                                "--width 32 --height 24 --first 0 --last 9 --output \"C:\\Exports\\Names Clip.avi\"");
    wintest::ChannelClient ready;
    ASSERT_TRUE(ready.connect("names clip.avi0")) << served.process().output();
    ready.disconnect();
    HWND status = wintest::findStatusWindow(served.process());
    ASSERT_NE(status, nullptr);
    // The near miss lists what the status windows show, so wait for the line.
    ASSERT_TRUE(wintest::waitControlText(status, 1012, "     9", 30000));
    for (int waited = 0; waited < 30000 && wintest::sentText(status, 1000).empty(); waited += 100) Sleep(100);

    struct Case {
        const char* name;
        std::string arguments;
    };
    const Case found[] = {
        {"the line as the window shows it", "info \"IPCSource(\\\"names clip.avi0\\\")\""},
        {"the line as cmd.exe passes it", "info IPCSource(\"names clip.avi0\")"},
        {"capitals", "info \"Names Clip.AVI0\""},
    };
    for (const Case& c : found) {
        ClientRun r = runClient(c.arguments);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("frameCount 10\n"), std::string::npos) << c.name << "\n" << r.output;
    }
    ClientRun miss = runClient("info \"names clip.av0\" --connect-timeout 300");
    EXPECT_EQ(miss.exitCode, 2) << miss.output;
    EXPECT_NE(miss.output.find("no channel \"names clip.av0\" (waited 300 ms"), std::string::npos) << miss.output;
    EXPECT_NE(miss.output.find("; served now: "), std::string::npos) << miss.output;
    EXPECT_NE(miss.output.find("names clip.avi0"), std::string::npos) << miss.output;
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

TEST(ClientChannelNames, ANameThatDiffersOnlyInCaseOutsideAsciiIsUsedAndSaidSo) {
    // "Été names.avi" in the system's code page: the plug-in lowers A to Z
    // only, so its channel keeps the capital É.
    const std::string served_name = "\xC9t\xE9 names.avi0";
    wintest::ServingHost served(
        "names_accent", settings,
        "--width 32 --height 24 --first 0 --last 9 --output \"C:\\Exports\\\xC9t\xE9 Names.avi\"");
    wintest::ChannelClient ready;
    ASSERT_TRUE(ready.connect(served_name)) << served.process().output();
    ready.disconnect();
    HWND status = wintest::findStatusWindow(served.process());
    ASSERT_NE(status, nullptr);
    for (int waited = 0; waited < 30000 && wintest::sentText(status, 1000).empty(); waited += 100) Sleep(100);
    ClientRun r = runClient("info \"\xE9t\xE9 names.avi0\"");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("using \"" + served_name + "\", the served name that differs from it only in case"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("frameCount 10\n"), std::string::npos) << r.output;
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

}  // namespace
