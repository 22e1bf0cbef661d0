// Segment planning: the base name and its lowering in the record, channel
// names, client scripts, and the frame ranges and first samples of one or
// two segments.
#include <gtest/gtest.h>

#include <climits>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "native_platform/native_test_hooks.h"
#include "serving/segment_plan.h"
#include "settings/compile_settings.h"
#include "doubles/host_double.h"

namespace {

// Checks how an export record and the compile settings become one or two open channels with frame
// ranges, first samples and optional client scripts. A test fills the record and settings, runs
// planning through the fixture, then looks at the plan, at the record's path, which planning
// lowers in place, and at the script files on disk. Settings and script files outlive a test, so
// both are reset before each one. The plan owns its channels, which stay open until it goes out of
// scope.
std::string readScript(int segment) {
    std::string path = platform::test::mapPath(segment == 0 ? "c:\\part0.trn" : "c:\\part1.trn");
    std::ifstream in(path, std::ios::binary);
    // The marker keeps a missing file apart from an empty script.
    if (!in) return "<none>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Planning : public testing::Test {
protected:
    void SetUp() override {
        compileSettings().setDefaults();
        platform::test::clearMessages();
        std::remove(platform::test::mapPath("c:\\part0.trn").c_str());
        std::remove(platform::test::mapPath("c:\\part1.trn").c_str());
    }
    void plan(HostDouble& host, SegmentPlan& result) {
        ExportFormat format;
        format.initFromRecord(host.callbacks, host.record);
        planSegments(host.callbacks, host.record, format, result);
    }
};

struct WorkedPlan {
    int32_t rate, scale, first, last;
    uint8_t split;
    int32_t splitSeconds;
    int32_t count;
    // Wider than the 32-bit frame fields because a first sample reaches 2400000000 in the cases
    // below.
    int64_t range[2][3];  // first frame, last frame, first sample of each segment
};

TEST_F(Planning, WorkedPlans) {
    const WorkedPlan cases[] = {
        {30, 1, 0, 899, 0, 10, 1, {{0, 899, 0}, {}}},
        {30, 1, 0, 899, 1, 10, 2, {{0, 299, 0}, {300, 899, 480000}}},
        {30000, 1001, 0, 1799, 1, 10, 2, {{0, 298, 0}, {299, 1799, 478878}}},
        {30, 1, 100, 999, 1, 10, 2, {{100, 399, 0}, {400, 999, 480000}}},
        // Split at 0 s: segment 0 holds no frames, segment 1 all of them.
        {30, 1, 0, 899, 1, 0, 2, {{0, -1, 0}, {0, 899, 0}}},
        // Split beyond the end is not clamped.
        {30, 1, 0, 899, 1, 60, 2, {{0, 1799, 0}, {1800, 899, 2880000}}},
        // A split 13 h 53 min into a day-long export: the second segment
        // starts past sample 2^31 - 1, counted exactly.
        {25, 1, 0, 2159999, 1, 50000, 2, {{0, 1249999, 0}, {1250000, 2159999, 2400000000}}},
        // Frame numbers at the top of the 32-bit range: a split point past
        // the top is held there, not wrapped to the bottom.
        {25,
         1,
         INT32_MAX - 99,
         INT32_MAX,
         1,
         2,
         2,
         {{INT32_MAX - 99, INT32_MAX - 50, 0}, {INT32_MAX - 49, INT32_MAX, 96000}}},
        // (The held second segment starts at the last frame, with its audio.)
        {25, 1, INT32_MAX - 99, INT32_MAX, 1, 10, 2, {{INT32_MAX - 99, INT32_MAX, 0}, {INT32_MAX, INT32_MAX, 190080}}},
    };
    for (const WorkedPlan& c : cases) {
        HostDouble host(16, 16, c.first, c.last);
        host.record.timebaseRate = c.rate;
        host.record.timebaseScale = c.scale;
        compileSettings().splitSource = c.split;
        compileSettings().splitSeconds = c.splitSeconds;
        // Declared inside the loop so that each case's channels close before the next case opens
        // the same names.
        SegmentPlan result;
        plan(host, result);
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.scale << " split " << int{c.split});
        ASSERT_EQ(result.segmentCount, c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(result.firstFrame[i], c.range[i][0]) << i;
            EXPECT_EQ(result.lastFrame[i], c.range[i][1]) << i;
            EXPECT_EQ(result.firstSample[i], c.range[i][2]) << i;
            EXPECT_EQ(result.channel[i].isOpen, 1) << i;
        }
        for (int i = c.count; i < planSlots; ++i) EXPECT_EQ(result.channel[i].isOpen, 0) << i;
    }
}

// Only the part after the last backslash is lowered; the directories keep their case. Channel and
// script both use the lowered name plus the segment digit, so a client running the script looks
// for objects that exist.
TEST_F(Planning, BaseNameExampleLowersRecordNamesChannelAndWritesScript) {
    HostDouble host(16, 16, 0, 99);
    std::strcpy(host.record.outputPath, "D:\\Exports\\My Clip.AVI");
    compileSettings().createScript = 1;
    SegmentPlan result;
    plan(host, result);
    EXPECT_STREQ(host.record.outputPath, "D:\\Exports\\my clip.avi");
    EXPECT_STREQ(result.channel[0].name, "my clip.avi0");
    EXPECT_NE(platform::test::findEvent("Tarnello__request__my clip.avi0"), nullptr);
    EXPECT_EQ(readScript(0), "IPCSource(\"my clip.avi0\")\n");
    EXPECT_EQ(readScript(1), "<none>");
}

// Without a backslash the whole path is the file name; after a trailing one the name is empty and
// the channel is called just 0. Bytes 0xC4 and 0xD6 must pass unchanged, whatever the locale.
TEST_F(Planning, LowersOnlyAToZOfTheFileName) {
    struct Case {
        const char* path;
        const char* lowered;
        const char* channel;
    } cases[] = {
        {"NoBackslash.AVI", "nobackslash.avi", "nobackslash.avi0"},
        {"C:\\DIR\\A-Z_09 [x]\xC4\xD6.MOV", "C:\\DIR\\a-z_09 [x]\xC4\xD6.mov", "a-z_09 [x]\xC4\xD6.mov0"},
        {"C:\\Trailing\\", "C:\\Trailing\\", "0"},
    };
    for (const Case& c : cases) {
        HostDouble host(16, 16, 0, 9);
        std::strcpy(host.record.outputPath, c.path);
        SegmentPlan result;
        plan(host, result);
        EXPECT_STREQ(host.record.outputPath, c.lowered);
        EXPECT_STREQ(result.channel[0].name, c.channel);
    }
}

// While a WAV is saved, each script gains a resampleaudio line with the record's own audio rate,
// here 44100.
TEST_F(Planning, ScriptPerSegmentWithResampleLineWhileSavingWav) {
    HostDouble host(16, 16, 0, 899);
    host.record.audioRate = 44100;
    compileSettings().createScript = 1;
    compileSettings().saveWav = 1;
    compileSettings().splitSource = 1;
    compileSettings().splitSeconds = 10;
    SegmentPlan result;
    plan(host, result);
    EXPECT_EQ(readScript(0), "IPCSource(\"clip.avi0\")\nresampleaudio(44100)\n");
    EXPECT_EQ(readScript(1), "IPCSource(\"clip.avi1\")\nresampleaudio(44100)\n");
}

// With splitSource at 0 the 10 seconds are ignored, so neither a second script nor a second
// channel appears.
TEST_F(Planning, NoSplitWritesOneScriptAndOpensOneChannelWhateverTheSplitTime) {
    HostDouble host(16, 16, 0, 899);
    compileSettings().createScript = 1;
    compileSettings().splitSource = 0;
    compileSettings().splitSeconds = 10;
    SegmentPlan result;
    plan(host, result);
    EXPECT_EQ(result.segmentCount, 1);
    EXPECT_EQ(readScript(0), "IPCSource(\"clip.avi0\")\n");
    EXPECT_EQ(readScript(1), "<none>");
    EXPECT_EQ(platform::test::findEvent("Tarnello__request__clip.avi1"), nullptr);
}

TEST_F(Planning, WithoutScriptSettingNoFileIsWritten) {
    HostDouble host(16, 16, 0, 9);
    compileSettings().createScript = 0;
    SegmentPlan result;
    plan(host, result);
    EXPECT_EQ(readScript(0), "<none>");
}

// The base name is cut before the digit is added, so the digit survives and two segments cannot
// share a name. The record itself is not cut and keeps all 250 letters, lowered.
TEST_F(Planning, LongFileNameIsCutSoChannelAndScriptAgree) {
    HostDouble host(16, 16, 0, 9);
    std::string longName(250, 'N');
    std::string path = "C:\\" + longName;
    std::strcpy(host.record.outputPath, path.c_str());
    compileSettings().createScript = 1;
    SegmentPlan result;
    plan(host, result);
    std::string expected = std::string(baseNameLimit, 'n') + "0";
    EXPECT_EQ(std::string(result.channel[0].name), expected);
    EXPECT_EQ(readScript(0), "IPCSource(\"" + expected + "\")\n");
    EXPECT_EQ(std::string(host.record.outputPath), "C:\\" + std::string(250, 'n'));
}

// Filling the whole field leaves no zero byte, so reading and lowering must both stop at the
// field's size. Lowering any further would alter firstFrame.
TEST_F(Planning, OutputPathWithoutTerminatorIsReadWithinItsField) {
    HostDouble host(16, 16, 0, 9);
    std::memset(host.record.outputPath, 'Q', sizeof host.record.outputPath);
    SegmentPlan result;
    plan(host, result);
    EXPECT_EQ(std::string(result.channel[0].name), std::string(baseNameLimit, 'q') + "0");
    EXPECT_EQ(host.record.firstFrame, 0);  // the field after the path is untouched
}

// Two channels of four objects each make the 8, and the plan must release them at the end of its
// scope without an explicit close.
TEST_F(Planning, ChannelsAreReleasedWhenThePlanEnds) {
    int before = platform::test::liveObjects();
    {
        HostDouble host(16, 16, 0, 899);
        compileSettings().splitSource = 1;
        compileSettings().splitSeconds = 10;
        SegmentPlan result;
        plan(host, result);
        EXPECT_EQ(platform::test::liveObjects(), before + 8);
    }
    EXPECT_EQ(platform::test::liveObjects(), before);
}

}  // namespace
