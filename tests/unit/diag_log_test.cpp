// The diagnostic log: the first free file name, the warning about old logs,
// the header, the time-stamped lines and the closing block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "log/format_text.h"
#include "native_platform/native_test_hooks.h"
#include "settings/compile_settings.h"

namespace fs = std::filesystem;

namespace {

const char border[] = "+----------------------------------------+\n";
const char versionLine[] = "|        Plugin version v0.28 beta 37    |\n";
const std::string rule(71, '-');

class DiagLogTest : public testing::Test {
protected:
    void SetUp() override {
        previousRoot = platform::test::mapPath("c:\\");
        root = fs::path(previousRoot) / ("log-" + std::to_string(++counter));
        fs::create_directories(root);
        platform::test::setFileRoot(root.string());
        platform::test::clearMessages();
        setenv("TZ", "UTC", 1);
        tzset();
        // 2001-05-17 14:03:07 UTC
        platform::test::setClock(990108187, 0);
        compileSettings().setDefaults();
        compileSettings().createLog = 1;
    }
    void TearDown() override {
        platform::test::useRealClock();
        platform::test::setFileRoot(previousRoot);
        compileSettings().setDefaults();
    }
    void touch(int n) { std::ofstream(root / ("LogFile" + std::to_string(n) + ".log")) << "old"; }
    std::string read(int n) {
        std::ifstream in(root / ("LogFile" + std::to_string(n) + ".log"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(int n) { return fs::exists(root / ("LogFile" + std::to_string(n) + ".log")); }

    static inline int counter = 0;
    std::string previousRoot;
    fs::path root;
};

std::string header() { return std::string(border) + versionLine + border + "Time Started :14:03:07\n" + rule + "\n"; }

TEST_F(DiagLogTest, WritesHeaderLinesAndClosingBlockIntoTheFirstLog) {
    {
        DiagLog log;
        EXPECT_EQ(read(0), header()) << "the header is written as soon as serving starts";
        log.writeLine(formatText("Read Normal (Frame=%d) CRC =%d \n", 12, 345));
        platform::test::advanceClock(61000);
        log.writeLine("100% done, no newline");
        log.writeLine(" runs on\n");
    }
    EXPECT_EQ(read(0), header() +
                           "14:03:07 05/17/01  ::  Read Normal (Frame=12) CRC =345 \n"
                           "14:04:08 05/17/01  ::  100% done, no newline"
                           "14:04:08 05/17/01  ::   runs on\n" +
                           rule + "\nTime Closed :14:04:08\n");
    EXPECT_TRUE(platform::test::messages().empty());
    EXPECT_EQ(std::string(border).size(), 43u);
    EXPECT_EQ(std::string(versionLine).size(), 43u);
}

TEST_F(DiagLogTest, ChoosesTheFirstFreeNumber) {
    struct Case {
        std::vector<int> present;
        int chosen;
        bool warned;
    };
    const Case cases[] = {
        {{}, 0, false},
        {{0, 1, 3}, 2, false},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, false},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, true},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        platform::test::clearMessages();
        for (int n : c.present) touch(n);
        { DiagLog log; }
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(read(c.chosen).rfind(border, 0), 0u);
        for (int n : c.present) EXPECT_EQ(read(n), "old") << "an earlier log is never overwritten";
        const auto& shown = platform::test::messages();
        ASSERT_EQ(shown.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(shown[0].text, "Rember to delete your old logfiles you have >10 of them");
            EXPECT_EQ(shown[0].caption, "Tarnello Premiere plugin");
        }
    }
}

TEST_F(DiagLogTest, TwoCompilesWriteTwoCompleteFiles) {
    {
        DiagLog first;
        first.writeLine("one\n");
    }
    {
        DiagLog second;
        second.writeLine("two\n");
    }
    const std::string closing = rule + "\nTime Closed :14:03:07\n";
    EXPECT_EQ(read(0), header() + "14:03:07 05/17/01  ::  one\n" + closing);
    EXPECT_EQ(read(1), header() + "14:03:07 05/17/01  ::  two\n" + closing);
}

TEST_F(DiagLogTest, LoggingOffTouchesNothing) {
    compileSettings().createLog = 0;
    for (int n = 0; n < 10; ++n) touch(n);
    {
        DiagLog log;
        log.writeLine("ignored\n");
    }
    EXPECT_FALSE(exists(10));
    EXPECT_TRUE(platform::test::messages().empty()) << "no warning without logging";
}

TEST_F(DiagLogTest, AnUnwritableDriveLeavesTheLogSilent) {
    platform::test::setFileRoot((root / "missing" / "deeper").string());
    {
        DiagLog log;
        log.writeLine("lost\n");
    }
    EXPECT_TRUE(platform::test::messages().empty());
    EXPECT_FALSE(fs::exists(root / "missing"));
}

}  // namespace
