// The benchmark report: its derived values in single precision, the check
// value, the text line by line, the streams that were not exported, and the
// file itself (CR LF, replaced, not creatable).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "benchmark/benchmark_report.h"
#include "benchmark_test_host.h"
#include "settings/weighted_checksum.h"

namespace fs = std::filesystem;

namespace {

// Adds the values in list order to a fresh WeightedChecksum, so expected checks are computed with
// the class itself and not typed in as literals. The tests list fps, realtime factor and frame
// rate, each times 1000 and cut to a whole number, then width, height, sample rate, bits per
// sample and channels.
int32_t checksumOf(std::initializer_list<int32_t> values) {
    WeightedChecksum sum;
    for (int32_t v : values) sum.add(v);
    return sum.value();
}

// 250 frames in 10000 ms at 720 x 576 and 25 / 1; 10000 ms of 44100 Hz
// audio read in 2000 ms.
BenchmarkResults workedResults() {
    // 250 * 1000 / 10000 gives 25 fps, and 10000 ms of audio in 2000 ms gives a factor of 5.
    BenchmarkResults r;
    r.framesRead = 250;
    r.videoElapsedMs = 10000;
    r.audioMs = 10000;
    r.audioElapsedMs = 2000;
    return r;
}

// The drive redirects C to a fresh folder and clears old messages; the host fills a complete
// record that a test may change before it asks for a format or a text.
class BenchmarkReport : public testing::Test {
protected:
    ExportFormat format() {
        ExportFormat f;
        f.initFromRecord(host.callbacks(), host.record);
        return f;
    }
    std::string text(const BenchmarkResults& r) {
        ExportFormat f = format();
        return benchmarkReportText(r, f, host.record);
    }

    ScratchDriveC drive{"report"};
    FakeBenchmarkHost host;
};

TEST_F(BenchmarkReport, WorkedExampleFiguresInSinglePrecision) {
    ReportFigures f = reportFigures(workedResults(), format());
    EXPECT_EQ(f.fps, 25.0f);
    // One single-precision step (2 to the power -10) above the exact 10368, which is 25 * 720 *
    // 576 / 1000. EXPECT_EQ compares exactly, so even a reordering of the float arithmetic can
    // fail here.
    EXPECT_EQ(f.kilopixelsPerSecond, 10368.0009765625f);
    EXPECT_EQ(f.realtimeFactor, 5.0f);
    // Again one step above the exact 5 * 44.1 = 220.5. The excess matters in the text: 220.5
    // itself is a tie, which rounding half to even would print as 220, while this value gives the
    // 221 expected below.
    EXPECT_EQ(f.kilosamplesPerSecond, 220.50001525878906f);
    EXPECT_EQ(f.check, checksumOf({25000, 5000, 25000, 720, 576, 44100, 16, 2}));
}

TEST_F(BenchmarkReport, RealtimeFactorRoundedToSinglePrecisionBeforeTheCheck) {
    BenchmarkResults r = workedResults();
    r.audioMs = 25025;  // read in 4000 ms: 6.25625, 6.2562499 in single precision
    r.audioElapsedMs = 4000;
    ReportFigures f = reportFigures(r, format());
    EXPECT_EQ(f.realtimeFactor, 6.2562499f);
    EXPECT_EQ(f.check, checksumOf({25000, 6256, 25000, 720, 576, 44100, 16, 2}));
    // The text rounds to one decimal, 6.3, where the dialog's result box cuts the same figures to
    // 6,2.
    EXPECT_NE(text(r).find("Audio processing speed :   6.3 x realtime\n"), std::string::npos);
}

TEST_F(BenchmarkReport, FrameRateEntersTheCheckAtFullPrecision) {
    host.record.timebaseRate = 30000;  // 29.97002997...: 29970 truncated
    host.record.timebaseScale = 1001;
    host.record.bitsPerSample = 8;
    // The record holds a flag, the check a channel count: 0 here ends the list below with 1, and
    // the host's default of 1 ends the others with 2.
    host.record.stereo = 0;
    ReportFigures f = reportFigures(workedResults(), format());
    EXPECT_EQ(f.check, checksumOf({25000, 5000, 29970, 720, 576, 44100, 8, 1}));
    EXPECT_NE(text(workedResults()).find("Frame rate : 29.97\n"), std::string::npos);
}

TEST_F(BenchmarkReport, WholeTextLineByLine) {
    const int32_t check = checksumOf({25000, 5000, 25000, 720, 576, 44100, 16, 2});
    // Lines end in a bare LF here; the CR is added only when the file is saved. The padding and
    // trailing blanks of the form are part of the comparison.
    const std::string expected =
        "+--------------------------------------------------+\n"
        "|  Premiere Plugin v0.28 beta 37  Benchmark report |\n"
        "|  ----------------------------------------------  |\n"
        "|                                                  |\n"
        "|        Tarnello frameserver project, 2026        |\n"
        "|            https://tarnello.example/             |\n"
        "|                                                  |\n"
        "+--------------------------------------------------+\n"
        "\n\n"
        "Video processing speed :  25.0 fps\n"
        "Pixels per second      : 10368 Kpixels\n"
        "\n"
        "Audio processing speed :   5.0 x realtime\n"
        "Samples per second     :   221 Ksamples\n"
        "\n\n"
        "Please fill out the following table.\n"
        "This crucial information can not be retrieved by the plugin!\n"
        "\n"
        "Settings Flask:\n"
        "---------------\n"
        "Flask version            :____________________  \n"
        "Frame size width         :___                   \n"
        "Frame size height        :___                   \n"
        "iDCT options             :______________________\n"
        "Deinterlace (y/n)        :_                     \n"
        "Resizing quality options :______________________\n"
        "Keep aspect ratio  (y/n) :_                     \n"
        "Crop               (y/n) :_                     \n"
        "Letterboxing       (y/n) :_                     \n"
        "    Top                  :___                   \n"
        "    Bottom               :___                   \n"
        "    Left                 :___                   \n"
        "    Right                :___                   \n"
        "\n"
        "System:\n"
        "------:\n"
        "Processor+clock          :_______________\n"
        "Chipset                  :_______        \n"
        "Type RAM/timing          :_______        \n"
        "Operating system         :__________\n"
        "\n"
        "Video:\n"
        "------\n"
        "NrFrames: 250\n"
        "Resolution : 720x576\n"
        "Frame rate : 25.00\n"
        "\n\n"
        "Audio data:\n"
        "----------:\n"
        "Sample rate : 44100 Hz\n"
        "Size sample : 16 bits\n"
        "Channels    : 2\n"
        "\n"
        "CRC check : " +
        std::to_string(check) +
        "\n"
        "\n\n"
        "*** END OF REPORT ***\n";
    EXPECT_EQ(text(workedResults()), expected);
}

TEST_F(BenchmarkReport, StreamsNotExported) {
    // Each row holds the exact slice of text for one mix of streams; a stream that is off replaces
    // its two figure lines with one request to enable it.
    struct Row {
        int32_t video, audio;
        const char* speeds;  // between the header box and the form
    } rows[] = {
        {1, 0,
         "Video processing speed :  25.0 fps\nPixels per second      : 10368 Kpixels\n\n"
         "Please enable audio within Flask/Premiere !\n\n"},
        {0, 1,
         "Please enable video within Flask/Premiere !\n\n"
         "Audio processing speed :   5.0 x realtime\nSamples per second     :   221 Ksamples\n\n\n"},
        {0, 0,
         "Please enable video within Flask/Premiere !\n\n"
         "Please enable audio within Flask/Premiere !\n\n"},
    };
    // The box has the same border at top and bottom, but only the bottom one is followed by two
    // empty lines, so this string finds the end of the header.
    const std::string boxEnd = "+--------------------------------------------------+\n\n\n";
    for (const Row& r : rows) {
        host.record.videoEnabled = r.video;
        host.record.audioEnabled = r.audio;
        // A run that did not take place leaves its results at zero.
        BenchmarkResults results = workedResults();
        if (!r.video) results.framesRead = results.videoElapsedMs = 0;
        if (!r.audio) results.audioMs = results.audioElapsedMs = 0;
        std::string t = text(results);
        size_t from = t.rfind(boxEnd) + boxEnd.size();
        size_t to = t.find("Please fill out the following table.\n");
        EXPECT_EQ(t.substr(from, to - from), r.speeds) << "video " << r.video << " audio " << r.audio;
        // The format lines and the check line are written all the same.
        EXPECT_NE(t.find(std::string("NrFrames: ") + (r.video ? "250" : "0") + "\n"), std::string::npos);
        EXPECT_NE(t.find("Resolution : 720x576\nFrame rate : 25.00\n"), std::string::npos);
        EXPECT_NE(t.find("Sample rate : 44100 Hz\nSize sample : 16 bits\nChannels    : 2\n"), std::string::npos);
        int32_t check = checksumOf({r.video ? 25000 : 0, r.audio ? 5000 : 0, 25000, 720, 576, 44100, 16, 2});
        EXPECT_NE(t.find("CRC check : " + std::to_string(check) + "\n"), std::string::npos);
    }
}

TEST_F(BenchmarkReport, RunsOfNoMeasurableTimeReportZero) {
    // The elapsed times are left as BenchmarkResults starts them. With both streams on, the speed
    // lines must appear with 0.0 rather than the result of a division by zero or the request to
    // enable a stream.
    BenchmarkResults r;
    r.framesRead = 2;  // requested, but the clock did not move
    r.audioMs = 80;
    std::string t = text(r);
    EXPECT_NE(t.find("Video processing speed :   0.0 fps\nPixels per second      :     0 Kpixels\n"),
              std::string::npos);
    EXPECT_NE(t.find("Audio processing speed :   0.0 x realtime\nSamples per second     :     0 Ksamples\n"),
              std::string::npos);
    EXPECT_NE(t.find("CRC check : " + std::to_string(checksumOf({0, 0, 25000, 720, 576, 44100, 16, 2}))),
              std::string::npos);
}

TEST_F(BenchmarkReport, FileHasCrLfLinesAndReplacesAnEarlierReport) {
    {
        // The inner block closes the stream before the save, so all 5000 bytes are on disk and the
        // file is no longer held open.
        std::ofstream old(drive.report(), std::ios::binary);
        old << std::string(5000, 'x');  // longer than the new report
    }
    ExportFormat f = format();
    ASSERT_TRUE(saveBenchmarkReport(workedResults(), f, host.record));
    std::string expected;
    // The loop puts a CR before each LF of the report text and changes nothing else, so the
    // comparison also shows that the saved bytes hold no remains of the longer old file.
    for (char c : benchmarkReportText(workedResults(), f, host.record)) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    EXPECT_EQ(drive.reportBytes(), expected);
    // 54 is the border of 52 characters plus CR and LF.
    EXPECT_EQ(drive.reportBytes().substr(0, 54), "+--------------------------------------------------+\r\n");
    EXPECT_TRUE(platform::test::messages().empty());
}

TEST_F(BenchmarkReport, FileNotCreatable) {
    fs::create_directory(drive.report());  // a folder stands where the file would go
    ExportFormat f = format();
    EXPECT_FALSE(saveBenchmarkReport(workedResults(), f, host.record));
    ASSERT_EQ(platform::test::messages().size(), 1u);
    EXPECT_EQ(platform::test::messages()[0].text, "Unable to create file.");
    EXPECT_EQ(platform::test::messages()[0].caption, "Benchmark Premiere plugin");
    // A failed save must leave what stood at the path in place.
    EXPECT_TRUE(fs::is_directory(drive.report()));
}

}  // namespace
