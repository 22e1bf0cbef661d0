// The weighted checksum and the stream format's conversions, on their worked values.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "settings/weighted_checksum.h"
#include "host_api/export_format.h"

namespace {

// Feeds short series of numbers to the checksum and single values to the format's conversions, and
// compares the results with fixed figures. checksumOf resets a sum and adds the values in order,
// so that the first has weight 1 and the second weight 2. makeFormat sets a format's fields
// directly, so the conversion tests need no host. The last test instead fills formats through
// initFromRecord, from service structures linked by pointers on the stack.
int32_t checksumOf(std::initializer_list<int32_t> values) {
    WeightedChecksum sum;
    sum.reset();
    for (int32_t v : values) sum.add(v);
    return sum.value();
}

// 97 * 1 + 98 * 2 + 99 * 3 is 590, and 5 * 1 - 100 * 2 is -195. 70000 is over the modulus 65537
// and leaves 4463.
TEST(WeightedChecksum, WorkedValues) {
    EXPECT_EQ(checksumOf({97, 98, 99}), 590);
    EXPECT_EQ(checksumOf({5, -100}), -195);
    EXPECT_EQ(checksumOf({70000}), 4463);
    EXPECT_EQ(checksumOf({}), 0);
}

TEST(WeightedChecksum, WeightsWrapAfter65536Values) {
    WeightedChecksum a;
    for (int i = 0; i < 65536; ++i) a.add(0);
    a.add(7);  // weight 1 again
    EXPECT_EQ(a.value(), 7);
    EXPECT_EQ(a.count, 65537);
}

TEST(WeightedChecksum, ProductsWrapAsTwosComplement) {
    // INT_MAX * 2 wraps to -2, and the remainder keeps the sign.
    WeightedChecksum a;
    // The zero adds nothing but uses up weight 1, so that INT_MAX is multiplied by 2.
    a.add(0);
    a.add(INT_MAX);
    EXPECT_EQ(a.value(), -2 % 65537);
}

struct FormatCase {
    int32_t rate, scale, audioRate;
};

// Whole bytes per sample come from an integer division, so fewer than 8 bits give a blockAlign of
// 0.
ExportFormat makeFormat(FormatCase c, int32_t bits = 16, int32_t stereo = 1) {
    ExportFormat f;
    f.timebaseRate = c.rate;
    f.timebaseScale = c.scale;
    f.audioRate = c.audioRate;
    f.bitsPerSample = bits;
    f.channels = stereo ? 2 : 1;
    f.blockAlign = f.channels * (bits / 8);
    return f;
}

// At 30000/1001 a frame lasts 1601.6 samples. Fractions are cut towards zero: 1 gives 1601, -1
// gives -1601, and 299 frames give 478878 from 478878.4, so the product is cut once and not per
// frame.
TEST(ExportFormat, FramesToSamplesWorkedValues) {
    struct Row {
        FormatCase format;
        int32_t frames, samples;
    } rows[] = {
        {{30, 1, 48000}, 300, 480000},     {{30000, 1001, 48000}, 1, 1601}, {{30000, 1001, 48000}, 299, 478878},
        {{30000, 1001, 48000}, -1, -1601}, {{25, 1, 44100}, 1, 1764},       {{30000, 1001, 48000}, 100000, 160160000},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(makeFormat(r.format).framesToSamples(r.frames), r.samples)
            << r.format.rate << "/" << r.format.scale << " frames " << r.frames;
    }
}

TEST(ExportFormat, SecondsAndMilliseconds) {
    EXPECT_EQ(makeFormat({30000, 1001, 48000}).secondsToFrames(10), 299);
    EXPECT_EQ(makeFormat({30, 1, 48000}).secondsToFrames(10), 300);
    EXPECT_EQ(makeFormat({25, 1, 44100}).samplesToMilliseconds(44100), 1000);
    // Not 1000, because the rate is first divided by 100 in integers: 22050 / 100 is 220, and
    // 22050 * 10 / 220 is 1002.
    EXPECT_EQ(makeFormat({25, 1, 22050}).samplesToMilliseconds(22050), 1002);
}

TEST(ExportFormat, DegenerateRatesDoNotFault) {
    ExportFormat zero = makeFormat({0, 0, 0});
    EXPECT_EQ(zero.framesToSamples(100), 0);
    EXPECT_EQ(zero.secondsToFrames(10), 0);
    EXPECT_EQ(zero.samplesToMilliseconds(1000), 0);
    EXPECT_EQ(zero.frameRate(), 0.0L);
    ExportFormat tiny = makeFormat({25, 1, 99});  // audioRate / 100 is 0
    EXPECT_EQ(tiny.samplesToMilliseconds(1000), 0);
    ExportFormat noAudio = makeFormat({25, 1, 48000}, 4);  // blockAlign 0
    EXPECT_EQ(noAudio.blockAlign, 0);
    EXPECT_EQ(noAudio.bytesToSamples(4000), 0);
    EXPECT_EQ(noAudio.samplesToBytes(4000), 0);
    ExportFormat negative = makeFormat({-1, 1, 48000});
    EXPECT_EQ(negative.secondsToFrames(INT_MIN), INT_MAX);  // saturated, not wrapped
}

TEST(ExportFormat, WideProductsSaturate) {
    ExportFormat f = makeFormat({25, 1, 48000});
    EXPECT_EQ(f.samplesToBytes(INT_MAX), INT_MAX);
    EXPECT_EQ(f.samplesToBytes(INT_MIN), INT_MIN);
    EXPECT_EQ(f.samplesToMilliseconds(300000000), 6250000);  // product exceeds 32 bits
    EXPECT_EQ(makeFormat({INT_MAX, 1, 48000}).secondsToFrames(1000), INT_MAX);
}

int32_t TARNELLO_CALL maxBlock8008(int32_t) { return 8008; }

TEST(ExportFormat, InitFromRecord) {
    // The host reaches this callback through table and audio by pointer, so both must outlive the
    // calls below.
    AudioServices audio{nullptr, maxBlock8008};
    ServiceTable table{};
    table.audio = &audio;
    HostCallbacks host{0, &table};
    struct Row {
        int32_t bits, stereo, videoEnabled, audioEnabled;
        int32_t channels, blockAlign;
        bool video, audio;
    } rows[] = {
        {16, 1, 1, 1, 2, 4, true, true},
        {8, 0, 0, 0, 1, 1, false, false},
        {12, 7, 2, 2, 2, 2, false, false},  // 2 is not "exported"
    };
    for (const Row& r : rows) {
        CompileRecord record{};
        record.width = 720;
        record.height = 576;
        record.bitsPerSample = r.bits;
        record.stereo = r.stereo;
        record.videoEnabled = r.videoEnabled;
        record.audioEnabled = r.audioEnabled;
        record.timebaseRate = 25;
        record.timebaseScale = 1;
        ExportFormat f;
        f.initFromRecord(host, record);
        EXPECT_EQ(f.channels, r.channels);
        EXPECT_EQ(f.blockAlign, r.blockAlign);
        EXPECT_EQ(f.videoEnabled, r.video);
        EXPECT_EQ(f.audioEnabled, r.audio);
        // 512 more than the 8008 the callback returns, whatever the row's bits and channels.
        EXPECT_EQ(f.audioBlockBytes, 8520);
        EXPECT_EQ(f.frameBytes(), 1658880);
        EXPECT_EQ(f.rowBytes(), 2880);
        // The format keeps the record's address, not a copy, so it must not outlive the record.
        EXPECT_EQ(f.record, &record);
    }
}

}  // namespace
