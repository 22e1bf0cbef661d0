/*
 * Turns the measured times and counts of a benchmark run into speeds, lays them out as a
 * plain-text report and writes that to disk. saveBenchmarkReport opens the file first, then asks
 * benchmarkReportText for the text, which in turn gets its numbers from reportFigures. Nothing is
 * kept between calls, so the output depends on the arguments, the fixed texts and, for the decimal
 * point, the process locale, which printed evens out. A run that was skipped still has its zeros
 * and yields speeds of 0.
 */
#include "benchmark/benchmark_report.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "resources/version_text.h"
#include "platform/platform.h"
#include "settings/weighted_checksum.h"

namespace {

// Widened to double this is about 0.00100000005, so a plain double 0.001 in its place could change
// the last bits of the kilo figures.
constexpr float thousandth = 0.001f;  // the single-precision 0.001 of every product
constexpr int frameWidth = 50;        // characters between the two "|" of the header box
constexpr char reportCreditText[] = "Tarnello frameserver project, 2026";

// A quotient that is infinite or undefined for a run of no measurable time
// counts as 0: nothing was measured.
float perMillisecond(double amount, int32_t elapsedMs) {
    // Negative times take this exit too, not just zero.
    if (elapsedMs <= 0) return 0.0f;
    return static_cast<float>(amount / elapsedMs);
}

// Truncation toward zero, held at the 32-bit bounds (NaN gives 0).
int32_t truncated(long double value) {
    // NaN is the one value unequal to itself. It has to go first, because it would fail both range
    // tests below and reach the cast, which is undefined for it.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// printf into a string. Floating fields get a full stop whatever locale
// the host process set.
std::string printed(const char* format, ...) {
    char text[256];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf cuts at 255 characters, so a longer line would lose its end, newline included.
    std::string out = text;
    const char* point = std::localeconv()->decimal_point;
    if (point != nullptr && *point != '\0' && std::strcmp(point, ".") != 0) {
        // Replaces the separator throughout the text, not only inside numbers: with a decimal
        // comma "25,0" becomes "25.0", and a comma written in the format itself would change as
        // well.
        for (std::size_t at = out.find(point); at != std::string::npos; at = out.find(point, at + 1)) {
            out.replace(at, std::strlen(point), ".");
        }
    }
    return out;
}

// "|" text centred in 50 columns "|", cut when it is longer.
std::string framed(const char* text) {
    // The cut also protects the unsigned subtractions below, which would wrap for a text over 50
    // characters.
    std::string inner(text, std::min<std::size_t>(std::strlen(text), frameWidth));
    // Rounds down, so an odd remainder goes to the right: 33 characters get 8 spaces before and 9
    // after.
    std::size_t left = (frameWidth - inner.size()) / 2;
    return "|" + std::string(left, ' ') + inner + std::string(frameWidth - left - inner.size(), ' ') + "|\n";
}

// Each row brings its own newline, as the report appends them without a separator.
const char* const hostForm[] = {
    "Flask version            :____________________  \n", "Frame size width         :___                   \n",
    "Frame size height        :___                   \n", "iDCT options             :______________________\n",
    "Deinterlace (y/n)        :_                     \n", "Resizing quality options :______________________\n",
    "Keep aspect ratio  (y/n) :_                     \n", "Crop               (y/n) :_                     \n",
    "Letterboxing       (y/n) :_                     \n", "    Top                  :___                   \n",
    "    Bottom               :___                   \n", "    Left                 :___                   \n",
    "    Right                :___                   \n",
};

const char* const systemForm[] = {
    "Processor+clock          :_______________\n",
    "Chipset                  :_______        \n",
    "Type RAM/timing          :_______        \n",
    "Operating system         :__________\n",
};

}  // namespace

ReportFigures reportFigures(const BenchmarkResults& results, const ExportFormat& format) {
    ReportFigures f;
    // The factor 1000 turns frames per millisecond into frames per second: 250 frames in 10000 ms
    // give 25.
    f.fps = perMillisecond(double{1000.0} * results.framesRead, results.videoElapsedMs);
    // Starting with a double keeps height times width out of integer arithmetic. 720x576 at 50 fps
    // gives 20736.
    f.kilopixelsPerSecond =
        static_cast<float>(double{1.0} * format.height * format.width * double{f.fps} * double{thousandth});
    // Milliseconds of audio over milliseconds of waiting: 60000 read in 2000 is 30 times realtime,
    // or 1440 Ksamples at 48000 Hz, with channels not multiplied in.
    f.realtimeFactor = perMillisecond(results.audioMs, results.audioElapsedMs);
    f.kilosamplesPerSecond =
        static_cast<float>(double{1.0} * format.audioRate * double{f.realtimeFactor} * double{thousandth});
    WeightedChecksum check;
    // Uses the stored single-precision speed, not the printed one: 2997 frames in 100000 ms are
    // held just below 29.97 and feed 29969, while the report shows 30.0.
    check.add(truncated(double{f.fps} * 1000.0));
    check.add(truncated(double{f.realtimeFactor} * 1000.0));
    check.add(truncated(format.frameRate() * 1000.0L));
    check.add(format.width);
    check.add(format.height);
    check.add(format.audioRate);
    check.add(format.bitsPerSample);
    check.add(format.channels);
    f.check = check.value();
    return f;
}

std::string benchmarkReportText(const BenchmarkResults& results, const ExportFormat& format,
                                const CompileRecord& record) {
    const ReportFigures f = reportFigures(results, format);
    std::string t;
    t += "+" + std::string(frameWidth, '-') + "+\n";
    // Not passed through framed, so the right edge meets the 52-column box only when versionText
    // has 14 characters.
    t += std::string("|  Premiere Plugin ") + versionText + " Benchmark report |\n";
    t += "|  " + std::string(frameWidth - 4, '-') + "  |\n";
    t += "|" + std::string(frameWidth, ' ') + "|\n";
    t += framed(reportCreditText);
    t += framed(webAddressText);
    t += "|" + std::string(frameWidth, ' ') + "|\n";
    t += "+" + std::string(frameWidth, '-') + "+\n";
    t += "\n\n";
    // Depends on the export's setting, not on the measurement: an enabled run that measured
    // nothing prints 0.0.
    if (format.videoEnabled) {
        t += printed("Video processing speed :%6.1f fps\n", double{f.fps});
        t += printed("Pixels per second      :%6.0f Kpixels\n", double{f.kilopixelsPerSecond});
        t += "\n";
    } else {
        t += "Please enable video within Flask/Premiere !\n\n";
    }
    if (format.audioEnabled) {
        t += printed("Audio processing speed :%6.1f x realtime\n", double{f.realtimeFactor});
        t += printed("Samples per second     :%6.0f Ksamples\n", double{f.kilosamplesPerSecond});
        t += "\n\n";
    } else {
        t += "Please enable audio within Flask/Premiere !\n\n";
    }
    t += "Please fill out the following table.\n";
    t += "This crucial information can not be retrieved by the plugin!\n";
    t += "\n";
    t += "Settings Flask:\n";
    t += "---------------\n";
    for (const char* line : hostForm) t += line;
    t += "\n";
    t += "System:\n";
    t += "------:\n";
    for (const char* line : systemForm) t += line;
    t += "\n";
    t += "Video:\n";
    t += "------\n";
    t += printed("NrFrames: %d\n", results.framesRead);
    // Taken from the record, whereas the pixel speed and the check value use the format's width
    // and height.
    t += printed("Resolution : %dx%d\n", record.width, record.height);
    t += printed("Frame rate : %4.2f\n", static_cast<double>(format.frameRate()));
    t += "\n\n";
    t += "Audio data:\n";
    t += "----------:\n";
    t += printed("Sample rate : %d Hz\n", format.audioRate);
    t += printed("Size sample : %d bits\n", format.bitsPerSample);
    t += printed("Channels    : %d\n", format.channels);
    t += "\n";
    t += printed("CRC check : %d\n", f.check);
    t += "\n\n";
    t += "*** END OF REPORT ***\n";
    return t;
}

bool saveBenchmarkReport(const BenchmarkResults& results, const ExportFormat& format, const CompileRecord& record) {
    // Binary mode with explicit CR LF: the same bytes as a text-mode file on
    // Windows, and the same on every platform the logic is tested on.
    std::FILE* file = platform::openFile(benchmarkReportPath, "wb");
    if (file == nullptr) {
        platform::showMessage("Unable to create file.", "Benchmark Premiere plugin");
        return false;
    }
    std::string text = benchmarkReportText(results, format, record);
    std::string lines;
    lines.reserve(text.size() + 128);
    for (char c : text) {
        // Works because the text holds bare "\n" only; an existing "\r\n" would come out with two
        // carriage returns.
        if (c == '\n') lines += '\r';
        lines += c;
    }
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fclose(file);
    return true;
}
