// The names users give the client for a channel: the status window's own
// line pasted, the file name with capitals, near misses (answered with the
// channels served now and the one meant, also when the serving thread has
// been quiet for long) and a name that differs from the served one only in
// the case of a letter outside A to Z, written in UTF-8 into a file. The real client against the
// stand-in host serving the real plug-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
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
    // A serving thread that has had no request for some seconds pumps no
    // messages, and the system takes it for hung: the list of what is served
    // must not depend on its answer. The time-out count shows the quiet seconds.
    ASSERT_TRUE(wintest::waitControlText(status, 1011, "  6", 60000));
    // Other tests' exports may be served beside this one: the list is
    // checked for this export's name, not for being alone.
    const struct {
        const char* arguments;
        const char* line;
    } misses[] = {
        {"info \"names clip.av0\" --connect-timeout 0",
         "tarnello-client: no channel \"names clip.av0\" (waited 0 ms); did you mean \"names clip.avi0\"? (served "
         "now: "},
        {"info \"names clip.avi\" --connect-timeout 300",
         "tarnello-client: no channel \"names clip.avi\" (waited 300 ms); did you mean \"names clip.avi0\"? (served "
         "now: "},
        {"info \"qqqqqqqq.avi0\" --connect-timeout 0",
         "tarnello-client: no channel \"qqqqqqqq.avi0\" (waited 0 ms); served now: "},
    };
    for (const auto& m : misses) {
        ClientRun miss = runClient(m.arguments);
        EXPECT_EQ(miss.exitCode, 2) << miss.output;
        const size_t at = miss.output.find(m.line);
        ASSERT_NE(at, std::string::npos) << miss.output;
        const std::string list = miss.output.substr(at + std::strlen(m.line));
        EXPECT_NE(list.substr(0, list.find('\n')).find("names clip.avi0"), std::string::npos) << miss.output;
    }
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
    // Into a pipe or a file the client writes UTF-8: "Été" as C3 89 74 C3 A9.
    const std::string served_utf8 = "\xC3\x89t\xC3\xA9 names.avi0";
    EXPECT_NE(r.output.find("using \"" + served_utf8 + "\", the served name that differs from it only in case"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("frameCount 10\n"), std::string::npos) << r.output;
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

}  // namespace
