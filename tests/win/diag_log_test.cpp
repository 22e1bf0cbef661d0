// The diagnostic log on a real drive C under Wine: text mode stores every
// newline as CR LF, the first free number is taken, and the warning about
// old logs is a real message box.
// locks: drive_c
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "log/diag_log.h"
#include "settings/compile_settings.h"
#include "support/test_support.h"
#include "drivers/window_watcher.h"

namespace {

std::string logName(int n) { return "c:\\LogFile" + std::to_string(n) + ".log"; }

// Gives each test free log numbers 0 to 15 and logging switched on; the settings are shared
// through compileSettings(), so they are put back afterwards, or a later test would inherit
// createLog.
class DiagLogOnDriveC : public testing::Test {
protected:
    void SetUp() override {
        removeLogs();
        compileSettings().setDefaults();
        compileSettings().createLog = 1;
    }
    void TearDown() override {
        removeLogs();
        compileSettings().setDefaults();
    }
    static void removeLogs() {
        // A number with no file just makes remove fail, which is ignored.
        for (int n = 0; n < 16; ++n) std::remove(logName(n).c_str());
    }
};

TEST_F(DiagLogOnDriveC, WritesCrLfLinesIntoTheFirstFreeLog) {
    // Numbers 0 and 2 are taken, so the log has to fill the gap at 1 and leave both neighbours as
    // they were.
    wintest::writeBytes(logName(0), "old", 3);
    wintest::writeBytes(logName(2), "old", 3);
    {
        // The inner scope ends the log before the file is read, as the layout expects the closing
        // block too.
        DiagLog log;
        log.writeLine("Read Normal (Frame=12) CRC =345 \n");
    }
    const std::string text = wintest::readText(logName(1));
    // regex_match has to cover the whole text, so a stray or missing line fails; clock times are
    // checked by shape only.
    const std::regex layout(
        "\\+-{40}\\+\r\n"
        "\\|        Plugin version v0\\.28 beta 37    \\|\r\n"
        "\\+-{40}\\+\r\n"
        "Time Started :\\d\\d:\\d\\d:\\d\\d\r\n"
        "-{71}\r\n"
        "\\d\\d:\\d\\d:\\d\\d \\d\\d/\\d\\d/\\d\\d  ::  Read Normal \\(Frame=12\\) CRC =345 \r\n"
        "-{71}\r\n"
        "Time Closed :\\d\\d:\\d\\d:\\d\\d\r\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
    EXPECT_EQ(wintest::readText(logName(0)), "old");
    EXPECT_EQ(wintest::readText(logName(2)), "old");
}

TEST_F(DiagLogOnDriveC, TenOldLogsBringTheWarningOnce) {
    // Numbers 0 to 9 are taken, so the new log gets 10.
    for (int n = 0; n < 10; ++n) wintest::writeBytes(logName(n), "old", 3);
    // Watching starts before the log exists, because a message box holds its caller until it is
    // dismissed.
    WindowWatcher watcher(true, false);
    {
        DiagLog log;
        log.writeLine("one\n");
        // A second line would expose a warning repeated per write.
        log.writeLine("two\n");
    }
    ASSERT_EQ(watcher.messages().size(), 1u);
    EXPECT_EQ(watcher.messages()[0].text, "Rember to delete your old logfiles you have >10 of them");
    EXPECT_EQ(watcher.messages()[0].caption, "Tarnello Premiere plugin");
    EXPECT_TRUE(wintest::fileExists(logName(10)));
}

}  // namespace
