// The stand-in host refusing what it cannot do, each with one line that
// says why and its exit code: a timeline whose buffers the process cannot
// allocate (exit 1, before the plug-in is called), beside a size out of
// range (exit 2, a usage error); an export whose channel the plug-in cannot
// create (exit 4, where a served one ends with 0); a make-block value that
// is no number or does not fit its field (exit 2).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

std::string runHost(const std::string& options, int* exitCode) {
    return wintest::run(wintest::quote(wintest::hostPath()) + " compile " + wintest::quote(wintest::pluginPath()) +
                            " --output C:\\Exports\\Refused.avi " + options,
                        exitCode);
}

TEST(HostRefusals, ATimelineItCannotAllocateIsSaidAndEndsWithItsErrorCode) {
    struct Case {
        const char* options;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        // Two buffers of 16384 x 16384 pixels of 4 bytes, the pattern and the
        // host's own frame: 2 GiB, more than a 32-bit process holds.
        {"--width 16384 --height 16384 --own-buffer", 1, "tarnello-host: cannot allocate 1073741824 bytes for "},
        // Rows 2 GiB apart in the host's own frame: beyond any 32-bit address.
        {"--width 16 --height 16 --stride 2147483647", 1,
         "tarnello-host: cannot allocate 34359738352 bytes for the host's own frame"},
        {"--width 16385 --height 16", 2, "tarnello-host: --width: Value 16385 not in range 1 to 16384"},
    };
    for (const Case& c : cases) {
        int exitCode = -1;
        const std::string output = runHost(c.options, &exitCode);
        EXPECT_EQ(exitCode, c.exitCode) << c.options << "\n" << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.options << "\n" << output;
        EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
        EXPECT_EQ(output.find("compile serving"), std::string::npos) << output;  // the export never started
    }

    // One 1 GiB pattern alone fits in some processes and not in others
    // (it needs that much in one piece): the host either says it cannot
    // allocate it, or runs the export, whose channel the plug-in then
    // cannot create. Never an exception out of the host.
    int exitCode = -1;
    const std::string output = runHost("--width 16384 --height 16384", &exitCode);
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    if (exitCode == 1) {
        EXPECT_NE(output.find("tarnello-host: cannot allocate 1073741824 bytes for the pattern of a 16384x16384 "
                              "frame"),
                  std::string::npos)
            << output;
    } else {
        EXPECT_EQ(exitCode, 4) << output;
        EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
        EXPECT_NE(output.find("tarnello-host: the plug-in could not create 1 channel; not served"), std::string::npos)
            << output;
    }
}

// The plug-in returns 3 whether it served its channel or could not create
// it; the host's exit code tells which: 0 served, 4 not.
TEST(HostRefusals, AnExportWhoseChannelCannotBeCreatedEndsWithExitCode4) {
    // Someone holds a section of the channel's name, smaller than its block.
    HANDLE stale =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, "Tarnello__data__unserved.avi0");
    ASSERT_NE(stale, nullptr);
    const std::string block = wintest::makeBlock(wintest::scratchDir("host_refusals_unserved"), "script=0 timeouton=0");
    int exitCode = -1;
    const std::string output = wintest::run(
        wintest::hostCompile("--block " + wintest::quote(block) + " --output C:\\Out\\Unserved.avi"), &exitCode);
    CloseHandle(stale);
    EXPECT_EQ(exitCode, 4) << output;
    EXPECT_NE(output.find("compile result 3 video calls 0 audio calls 0"), std::string::npos) << output;
    EXPECT_NE(output.find("tarnello-host: the plug-in could not create 1 channel; not served"), std::string::npos)
        << output;

    // The same export with the name free is served until "Stop serving".
    wintest::ServingHost served("host_refusals_served", "timeouton=0", "--output C:\\Out\\Unserved.avi");
    const std::string servedOutput = served.finish();
    EXPECT_EQ(served.process().exitCode(), 0) << servedOutput;
    EXPECT_NE(servedOutput.find("compile result 3"), std::string::npos) << servedOutput;
    EXPECT_EQ(servedOutput.find("not served"), std::string::npos) << servedOutput;
}

// make-block takes a setting's value only as a whole number that fits its
// field, and says which setting it refused.
TEST(HostRefusals, MakeBlockRefusesAValueThatIsNoNumberOrOutOfRange) {
    const std::string dir = wintest::scratchDir("host_refusals_make_block");
    const std::string block = dir + "\\settings.blk";
    struct Case {
        const char* pair;
        const char* says;
    };
    const Case cases[] = {
        {"timeout=abc",
         "tarnello-host: bad setting timeout=abc: timeout needs a whole number from -2147483648 to "
         "2147483647"},
        {"timeout=", "tarnello-host: bad setting timeout=: timeout needs a whole number"},
        {"timeout=12s", "tarnello-host: bad setting timeout=12s: timeout needs a whole number"},
        {"split=99999999999", "tarnello-host: bad setting split=99999999999: split needs a whole number"},
        {"log=256", "tarnello-host: bad setting log=256: log needs a whole number from 0 to 255"},
        {"wav=-1", "tarnello-host: bad setting wav=-1: wav needs a whole number from 0 to 255"},
        {"colour=1", "tarnello-host: bad setting colour=1"},
    };
    for (const Case& c : cases) {
        DeleteFileA(block.c_str());
        int exitCode = -1;
        const std::string output = wintest::run(
            wintest::quote(wintest::hostPath()) + " make-block " + wintest::quote(block) + " " + c.pair, &exitCode);
        EXPECT_EQ(exitCode, 2) << c.pair << "\n" << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.pair << "\n" << output;
        EXPECT_FALSE(wintest::fileExists(block)) << c.pair;
    }
    int exitCode = -1;
    std::string output = wintest::run(wintest::quote(wintest::hostPath()) + " make-block " + wintest::quote(block) +
                                          " timeout=-5 split=2147483647 log=255 audiomode=1",
                                      &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    output = wintest::run(wintest::quote(wintest::hostPath()) + " show-block " + wintest::quote(block), &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("audiomode=1 timeout=-5 split=2147483647 timeouton="), std::string::npos) << output;
    EXPECT_NE(output.find(" log=255 "), std::string::npos) << output;
}

}  // namespace
