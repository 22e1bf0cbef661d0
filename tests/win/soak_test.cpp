// locks: drive_c desktop
// A day of exports in one editor: the stand-in host's soak loads the real
// plug-in once and runs its cycle of calls 16 times: 208 exports (serving
// with and without the log, WAV saving, random access and split, the
// benchmark, a client that leaves at once, a client process killed while
// its reply is rendered, a section still held by the last export's client,
// no settings kept, a WAV file that cannot be created; sessions ended by
// the stop button, the close box, Enter and the idle time-out) and 48
// settings dialogs (one of them with no settings kept yet). It plays user
// and client from a thread of its own and checks every frame and sample
// and every message box.
// What the host process holds after the two warm-up cycles and at the end
// must be the same, within the allowances below. It writes c:\LogFile<n>.log
// (and deletes it), c:\part0.trn and c:\benchmark_results.txt, and its many
// status windows take the foreground: hence the locks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/footprint_figures.h"
#include "support/test_support.h"

namespace {

using wintest::Figures;

// How much more each figure may be at the end than after the warm-up. The
// host's own figures repeat exactly from cycle to cycle; the allowances
// leave room for what the system may do on its own in between (a handle or
// a thread of its own, a heap growing by a few pages), and are far below
// one object left behind per export: 182 exports lie between the two
// figures, and the smallest frame or audio block the plug-in allocates is
// 3 KB.
struct Allowance {
    const char* figure;
    int64_t more;
};
const Allowance allowances[] = {
    {"handles", 4}, {"windows", 0},     {"threads", 1}, {"private", 64 * 1024},
    {"mapped", 0},  {"mappedbytes", 0}, {"images", 0},  {"tls", 0},
};

TEST(Soak, TwoHundredExportsInOneHostLeaveNothingBehind) {
    const std::string dir = wintest::scratchDir("soak");
    int exitCode = -1;
    const std::string output =
        wintest::run(wintest::quote(wintest::hostPath()) + " soak " + wintest::quote(wintest::pluginPath()) +
                         " --cycles 16 --warmup 2 --client " + wintest::quote(wintest::clientPath()) + " --dir " +
                         wintest::quote(dir),
                     &exitCode, 540000);
    ASSERT_EQ(exitCode, 0) << output;
    const Figures warm = wintest::footprintFigures(output, "soak footprint warm-up");
    const Figures end = wintest::footprintFigures(output, "soak footprint end");
    ASSERT_FALSE(warm.empty()) << output;
    ASSERT_FALSE(end.empty()) << output;
    EXPECT_EQ(end.at("exports"), 208);
    EXPECT_EQ(end.at("calls"), 256);
    for (const Allowance& a : allowances) {
        ASSERT_EQ(warm.count(a.figure), 1u) << a.figure;
        EXPECT_LE(end.at(a.figure), warm.at(a.figure) + a.more)
            << a.figure << " after the warm-up " << warm.at(a.figure) << ", at the end " << end.at(a.figure);
    }
    // The probe's range of handle values holds every handle with room to spare.
    EXPECT_LT(end.at("top"), 0x8000);
    std::printf("%s", output.substr(output.find("soak footprint start")).c_str());
}

}  // namespace
