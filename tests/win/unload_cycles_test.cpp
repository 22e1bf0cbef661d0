// locks: desktop
// A host that loads and unloads the plug-in all day: the stand-in host's
// unload-cycles loads the real plug-in 2,000 times in one process, asks its
// startup selector each time, and every tenth time also runs the settings
// dialog and serves an export to a reference client process (which checks
// every frame and sample) before the unload; one load is away from the
// module's preferred base. After every unload the module must be gone. What
// the process holds after the 100 warm-up cycles, at every hundredth cycle
// and at the end must stay within the allowances below. The status windows
// take the foreground: hence the lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/footprint_figures.h"
#include "support/test_support.h"

namespace {

using wintest::Figures;

// How much more each figure may be than after the warm-up. The allowances
// leave room for what the system may do on its own (a handle or a thread of
// its own, a heap growing by a few pages) and lie far below one thing left
// behind per load: 1,900 loads and 190 exports lie between the warm-up and
// the end.
struct Allowance {
    const char* figure;
    int64_t more;
};
const Allowance allowances[] = {
    {"handles", 4}, {"windows", 0},     {"threads", 1}, {"private", 64 * 1024},
    {"mapped", 0},  {"mappedbytes", 0}, {"images", 0},  {"tls", 0},
};

// The figures of every footprint line after the warm-up, the end's last.
std::vector<Figures> figuresAfterWarmUp(const std::string& output) {
    std::vector<Figures> all;
    size_t at = output.find("unload footprint warm-up ");
    while (at != std::string::npos) {
        at = output.find("unload footprint ", at + 1);
        if (at == std::string::npos) break;
        const size_t space = output.find(' ', at + 17);
        all.push_back(wintest::footprintFigures(output.substr(at), output.substr(at, space - at)));
    }
    return all;
}

TEST(UnloadCycles, TwoThousandLoadsLeaveNothingBehind) {
    int exitCode = -1;
    const std::string output =
        wintest::run(wintest::quote(wintest::hostPath()) + " unload-cycles " + wintest::quote(wintest::pluginPath()) +
                         " --cycles 2000 --warmup 100 --client " + wintest::quote(wintest::clientPath()),
                     &exitCode, 1500000);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("unload passed after 2000 cycles (200 served)"), std::string::npos) << output;
    // The load while the preferred range was reserved went elsewhere.
    EXPECT_NE(output.find("unload cycle 1000 loaded at "), std::string::npos) << output;
    const Figures warm = wintest::footprintFigures(output, "unload footprint warm-up");
    ASSERT_FALSE(warm.empty()) << output;
    const std::vector<Figures> later = figuresAfterWarmUp(output);
    ASSERT_EQ(later.size(), 19u) << output;  // cycles 200 to 1900, and the end
    EXPECT_EQ(later.back().at("cycles"), 2000);
    for (const Figures& f : later) {
        for (const Allowance& a : allowances) {
            ASSERT_EQ(f.count(a.figure), 1u) << a.figure;
            EXPECT_LE(f.at(a.figure), warm.at(a.figure) + a.more)
                << a.figure << " after the warm-up " << warm.at(a.figure) << ", after cycle " << f.at("cycles") << " "
                << f.at(a.figure);
        }
    }
    std::printf("%s", output.substr(output.find("unload footprint start")).c_str());
}

}  // namespace
