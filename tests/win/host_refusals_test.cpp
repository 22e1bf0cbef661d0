// The stand-in host refusing what it cannot do, each with one line that
// says why and its exit code: a timeline whose buffers the process cannot
// allocate (exit 1, before the plug-in is called), beside a size out of
// range (exit 2, a usage error).
#include <gtest/gtest.h>

#include <string>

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
        EXPECT_EQ(exitCode, 0) << output;
        EXPECT_NE(output.find("compile result 3"), std::string::npos) << output;
    }
}

}  // namespace
