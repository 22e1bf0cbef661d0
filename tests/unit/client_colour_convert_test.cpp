// The client's conversion of BGRA pictures to YUV: every path (plain, SSE2,
// AVX2) gives the same bytes, within one code value of a double-precision
// reference, on sizes that leave tails to every vector loop; the planes lie
// as ffmpeg lays out odd sizes; threads change nothing; and the command line
// takes the formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "client/cli/command_line.h"
#include "client/picture/colour_convert.h"
#include "client/picture/colour_tags.h"
#include "client/picture/picture_converter.h"
#include "client/picture/pixel_format.h"
#include "doubles/yuv_reference.h"

namespace {

// Pictures come from a fixed seed or a single grey value, so a failing comparison repeats on the
// next run. The random ones pass through converted(), whose plain path is held against
// referenceOf() and then supplies the expected bytes for the vector paths and for rows with gaps
// between them. The threaded tests compare a PictureConverter with what one converted() call
// gives. The tables below feed the nested loops, and caseName() labels their failures. The
// remaining tests need no picture: they check plane sizes, the choice of matrix, the encoder's
// tags and the parsing of options.
struct Size {
    int32_t width, height;
};
// One pixel wide or high, odd both ways, and widths around the vector
// loops' 16 pixels.
const Size sizes[] = {{1, 1},  {1, 9},  {9, 1},  {2, 2},  {3, 5},  {15, 7},
                      {16, 4}, {17, 3}, {31, 2}, {33, 5}, {64, 3}, {99, 11}};
// BGRA is left out on purpose: referenceOf() treats every format but yuv422p as 4:2:0, so it has
// no meaningful reference for it.
const PixelFormat yuvFormats[] = {PixelFormat::yuv420p, PixelFormat::nv12, PixelFormat::yuv422p};
// The automatic matrix is not listed because it stands for a choice by height; matrixFor() has its
// own test below.
const ColourMatrix matrices[] = {ColourMatrix::bt601, ColourMatrix::bt709};
const ColourRange ranges[] = {ColourRange::limited, ColourRange::full};

// The same size and seed give the same bytes, as mt19937's sequence is fixed by the C++ standard.
// All four bytes of a pixel are drawn, so the fourth varies too and a conversion that let it leak
// into the result would differ from the reference.
std::vector<uint8_t> randomPicture(const Size& s, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> p(size_t(s.width) * s.height * 4);
    for (uint8_t& b : p) b = static_cast<uint8_t>(random());
    // Extremes too, where rounding and clamping show.
    for (size_t i = 0; i + 3 < p.size() && i < 64; i += 4) {
        // The first 16 pixels alternate black and white: i = 0 gives 0, i = 4 gives 255, i = 8
        // gives 0 again. Only three bytes are set, so the fourth stays random. Pictures of 16
        // pixels or fewer, such as 3x5, therefore hold nothing but black and white.
        const uint8_t v = (i / 4) % 2 == 0 ? 0 : 255;
        p[i] = p[i + 1] = p[i + 2] = v;
    }
    return p;
}

// Runs one path over all the picture's bands in a single call, with gapless rows. The caller must
// have checked convertPathRuns() for a vector path, since nothing here does.
std::vector<uint8_t> converted(ConvertPath path, const std::vector<uint8_t>& bgra, const PictureLayout& layout,
                               ColourMatrix m, ColourRange r) {
    // The 0xEE fill makes a byte that is never written stand out against the reference instead of
    // passing as a zero.
    std::vector<uint8_t> out(size_t(layout.frameBytes()), 0xEE);
    std::vector<uint32_t> scratch(2 * size_t(layout.width));
    convertBandsOf(path, bgra.data(), layout, coefficientsFor(m, r), out.data(), 0, convertBands(layout),
                   scratch.data());
    return out;
}

// The reference planes in the layout's byte order.
std::vector<uint8_t> referenceOf(const std::vector<uint8_t>& bgra, const PictureLayout& layout, ColourMatrix m,
                                 ColourRange r) {
    // nv12 and yuv420p share the same 4:2:0 planes; they part only in packed(), whose flag is true
    // for nv12 alone. Any matrix other than bt709 is taken as bt601, so an automatic one must be
    // resolved before it gets here.
    const yuvref::Planes p =
        yuvref::convert(bgra.data(), layout.width, layout.height,
                        layout.format == PixelFormat::yuv422p ? yuvref::Subsampling::s422 : yuvref::Subsampling::s420,
                        m == ColourMatrix::bt709 ? yuvref::bt709 : yuvref::bt601, r == ColourRange::limited);
    return yuvref::packed(p, layout.format == PixelFormat::nv12);
}

std::string caseName(const PictureLayout& l, ColourMatrix m, ColourRange r) {
    return std::string(pixelFormatName(l.format)) + " " + std::to_string(l.width) + "x" + std::to_string(l.height) +
           " " + matrixName(m) + " " + rangeName(r);
}

// Each combination of size, format, matrix and range gets its own seed, so no two share a
// picture's random bytes. The tolerance of one code applies only between the plain path and the
// reference; the vector paths must equal the plain one exactly.
TEST(ClientColourConvert, EveryPathMatchesThePlainOneAndTheReferenceWithinOneCode) {
    uint32_t seed = 1;
    for (const Size& size : sizes) {
        for (PixelFormat format : yuvFormats) {
            for (ColourMatrix m : matrices) {
                for (ColourRange r : ranges) {
                    const PictureLayout layout(format, size.width, size.height);
                    const std::vector<uint8_t> bgra = randomPicture(size, seed++);
                    const std::vector<uint8_t> plain = converted(ConvertPath::plain, bgra, layout, m, r);
                    const std::vector<uint8_t> reference = referenceOf(bgra, layout, m, r);
                    // This has to stop the test on a mismatch, because the loop below indexes the
                    // reference by the plain output's length.
                    ASSERT_EQ(plain.size(), reference.size()) << caseName(layout, m, r);
                    int worst = 0;
                    // Both bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and
                    // a worst of 2 rather than a wrapped 254.
                    for (size_t i = 0; i < plain.size(); ++i)
                        worst = std::max(worst, std::abs(plain[i] - reference[i]));
                    EXPECT_LE(worst, 1) << caseName(layout, m, r);
                    for (ConvertPath path : {ConvertPath::sse2, ConvertPath::avx2}) {
                        // A path this machine cannot run is passed over, so on such a machine the
                        // test still succeeds with fewer comparisons.
                        if (!convertPathRuns(path)) continue;
                        EXPECT_EQ(converted(path, bgra, layout, m, r), plain)
                            << convertPathName(path) << " " << caseName(layout, m, r);
                    }
                }
            }
        }
    }
}

// The width of 1283 is 80 times 16 plus 3, so many full vector steps are followed by a tail, and
// 37 rows leave an odd one for the 4:2:0 formats. Neither side is compared with the plain path
// here; the test above does that on small sizes.
TEST(ClientColourConvert, TheAvx2PathGivesTheSse2PathsBytesOnAWidePicture) {
    if (!convertPathRuns(ConvertPath::avx2)) GTEST_SKIP() << "no AVX2 here";
    for (PixelFormat format : yuvFormats) {
        const PictureLayout layout(format, 1283, 37);
        const std::vector<uint8_t> bgra = randomPicture({layout.width, layout.height}, 99);
        EXPECT_EQ(converted(ConvertPath::avx2, bgra, layout, ColourMatrix::bt709, ColourRange::limited),
                  converted(ConvertPath::sse2, bgra, layout, ColourMatrix::bt709, ColourRange::limited))
            << pixelFormatName(format);
    }
}

// With blue, green and red equal, both matrices must give the same luma and neutral chroma,
// whatever their weights.
TEST(ClientColourConvert, WhiteBlackAndGreyComeOutExact) {
    struct Case {
        uint8_t grey;
        ColourRange range;
        uint8_t luma;
    };
    // Limited range maps 0 to 255 onto 16 to 235: grey 128 gives 16 + 128 * 219 / 255 = 125.93,
    // which rounds to 126. Full range keeps the grey value as it is.
    const Case cases[] = {{255, ColourRange::limited, 235}, {0, ColourRange::limited, 16},
                          {255, ColourRange::full, 255},    {0, ColourRange::full, 0},
                          {128, ColourRange::full, 128},    {128, ColourRange::limited, 126}};
    for (const Case& c : cases) {
        for (ColourMatrix m : matrices) {
            const PictureLayout layout(PixelFormat::yuv420p, 37, 5);
            const std::vector<uint8_t> bgra(size_t(37) * 5 * 4, c.grey);
            const std::vector<uint8_t> out = converted(fastestConvertPath(), bgra, layout, m, c.range);
            for (int64_t i = 0; i < layout.lumaBytes(); ++i) ASSERT_EQ(out[size_t(i)], c.luma) << int(c.grey);
            // Everything after the luma plane is chroma, so one loop covers both chroma planes
            // without needing to know where the second starts.
            for (size_t i = size_t(layout.lumaBytes()); i < out.size(); ++i) ASSERT_EQ(out[i], 128) << int(c.grey);
        }
    }
}

// Halved chroma dimensions round up. For 7x5, yuv420p has 35 luma bytes and two planes of 4x3, 35
// + 24 = 59; yuv422p halves only the width, so 35 + 2 * 4 * 5 = 75. A single pixel still needs one
// byte per plane, hence 3.
TEST(ClientColourConvert, PlanesLieAsFfmpegLaysOutOddSizes) {
    struct Case {
        PixelFormat format;
        int32_t width, height;
        int64_t bytes;
    };
    // av_image_get_buffer_size(format, width, height, 1) for each.
    const Case cases[] = {{PixelFormat::bgra, 7, 5, 140},
                          {PixelFormat::yuv420p, 7, 5, 59},
                          {PixelFormat::nv12, 7, 5, 59},
                          {PixelFormat::yuv422p, 7, 5, 75},
                          {PixelFormat::yuv420p, 1, 1, 3},
                          {PixelFormat::yuv420p, 1920, 1080, 3110400},
                          {PixelFormat::yuv422p, 1280, 720, 1843200}};
    for (const Case& c : cases) {
        EXPECT_EQ(PictureLayout(c.format, c.width, c.height).frameBytes(), c.bytes) << pixelFormatName(c.format);
    }
}

// Passing the same number as the starting and the largest thread count keeps it fixed. The 64
// exceeds the picture's 37 rows, so there are more threads than rows to hand out.
TEST(ClientColourConvert, ThreadsShareAPictureWithoutChangingAByte) {
    for (PixelFormat format : yuvFormats) {
        const PictureLayout layout(format, 101, 37);
        const std::vector<uint8_t> bgra = randomPicture({layout.width, layout.height}, 5);
        const ColourCoefficients c = coefficientsFor(ColourMatrix::bt709, ColourRange::limited);
        const std::vector<uint8_t> one =
            converted(fastestConvertPath(), bgra, layout, ColourMatrix::bt709, ColourRange::limited);
        for (int32_t threads : {1, 2, 3, 7, 64}) {
            PictureConverter converter(layout, c, threads, threads);
            std::vector<uint8_t> out;
            // Repeating on one converter and one buffer checks that nothing is left over from the
            // previous picture; the first round also starts from an empty vector, which convert()
            // has to size.
            for (int round = 0; round < 3; ++round) {
                converter.convert(bgra.data(), out);
                EXPECT_EQ(out, one) << pixelFormatName(format) << " threads " << threads;
            }
        }
    }
}

// Straight from the channel's section: rows as the host lays them out, any
// number of bytes apart (odd ones leave every row unaligned), give the bytes
// of the same picture in gapless rows, on every path and shared among
// threads. The buffer ends with the last row's pixels, so that a read past
// them shows (under AddressSanitizer).
TEST(ClientColourConvert, RowsAnyBytesApartGiveTheBytesOfGaplessRows) {
    const Size strided[] = {{1, 1}, {9, 4}, {17, 3}, {33, 5}, {99, 11}, {130, 9}};
    // The odd gaps put successive rows at different alignments, while 4 inserts exactly one
    // pixel's worth of bytes.
    const int32_t gaps[] = {1, 3, 4, 61};
    uint32_t seed = 200;
    for (const Size& size : strided) {
        for (PixelFormat format : yuvFormats) {
            const PictureLayout layout(format, size.width, size.height);
            const std::vector<uint8_t> bgra = randomPicture(size, seed++);
            const std::vector<uint8_t> gapless =
                converted(ConvertPath::plain, bgra, layout, ColourMatrix::bt709, ColourRange::limited);
            const ColourCoefficients c = coefficientsFor(ColourMatrix::bt709, ColourRange::limited);
            for (int32_t gap : gaps) {
                const size_t row = size_t(size.width) * 4;
                const size_t rowBytes = row + size_t(gap);
                // Only the rows before the last are followed by a gap. For 9x4 with a gap of 1, a
                // row is 36 bytes and rowBytes 37, so the buffer has 37 * 3 + 36 = 147 bytes. The
                // gaps keep 0xEE, so pixels taken from them would change the output.
                std::vector<uint8_t> served(rowBytes * (size.height - 1) + row, 0xEE);
                for (int32_t y = 0; y < size.height; ++y) {
                    std::copy_n(bgra.begin() + y * row, row, served.begin() + y * rowBytes);
                }
                const std::string what = caseName(layout, ColourMatrix::bt709, ColourRange::limited) + " rowBytes " +
                                         std::to_string(rowBytes);
                for (ConvertPath path : {ConvertPath::plain, ConvertPath::sse2, ConvertPath::avx2}) {
                    if (!convertPathRuns(path)) continue;
                    std::vector<uint8_t> out(size_t(layout.frameBytes()), 0xEE);
                    std::vector<uint32_t> scratch(2 * size_t(layout.width));
                    convertBandsOf(path, served.data(), rowBytes, layout, c, out.data(), 0, convertBands(layout),
                                   scratch.data());
                    EXPECT_EQ(out, gapless) << convertPathName(path) << " " << what;
                }
                for (int32_t threads : {1, 3}) {
                    PictureConverter converter(layout, c, threads, threads);
                    // This overload takes a bare pointer and cannot resize, so the buffer must
                    // already hold frameBytes().
                    std::vector<uint8_t> out(size_t(layout.frameBytes()), 0xEE);
                    converter.convert(served.data(), rowBytes, out.data());
                    EXPECT_EQ(out, gapless) << what << " threads " << threads;
                }
            }
        }
    }
}

// One thread while the puller (asking, waiting, converting) keeps well ahead
// of writing; one more for each run of frames where it does not, up to the
// most it may take; the bytes stay the same throughout.
TEST(ClientColourConvert, AThreadIsAddedOnlyWhileThePullerFallsBehindWriting) {
    const PictureLayout layout(PixelFormat::nv12, 64, 40);
    const std::vector<uint8_t> bgra = randomPicture({layout.width, layout.height}, 8);
    const std::vector<uint8_t> one =
        converted(ConvertPath::plain, bgra, layout, ColourMatrix::bt601, ColourRange::limited);
    PictureConverter converter(layout, coefficientsFor(ColourMatrix::bt601, ColourRange::limited), 1, 3);
    std::vector<uint8_t> out;
    // The order matters: each picture is converted and checked first, then its times are reported,
    // so a thread added by keepUpWith() first works on the next picture. The ASSERT leaves only
    // this lambda, not the test.
    auto frames = [&](int n, int64_t convertMicros, int64_t writeMicros) {
        for (int i = 0; i < n; ++i) {
            converter.convert(bgra.data(), out);
            ASSERT_EQ(out, one) << "with " << converter.threads() << " threads";
            converter.keepUpWith(convertMicros, writeMicros);
        }
    };
    // Each call below passes a whole multiple of framesWeighed, so every new pair of times starts
    // on a fresh run of frames. Here 500 of 5000 is a tenth of the writing time.
    frames(5 * PictureConverter::framesWeighed, 500, 5000);  // far ahead: alone
    EXPECT_EQ(converter.threads(), 1);
    frames(PictureConverter::framesWeighed, 100, 0);  // nothing written yet: no judgement
    EXPECT_EQ(converter.threads(), 1);
    // 4000 of 5000 is 80 percent, just over the three-quarter mark, so one run adds one thread.
    frames(PictureConverter::framesWeighed, 4000, 5000);  // over three quarters of the writing
    EXPECT_EQ(converter.threads(), 2);
    // 3000 of 5000 is 60 percent: no thread is added, and the second one is not taken away either.
    frames(PictureConverter::framesWeighed, 3000, 5000);  // keeps up now
    EXPECT_EQ(converter.threads(), 2);
    // Three runs behind could ask for three more threads, but the converter was built with a
    // maximum of 3.
    frames(3 * PictureConverter::framesWeighed, 9000, 5000);  // behind: up to the most
    EXPECT_EQ(converter.threads(), 3);
    frames(1, 0, 0);

    // The second argument limits the answer, as 2 gives 2, but a larger one does not raise it
    // without end: 8 gives 4 for this picture. BGRA gets 1, as it needs no conversion to YUV.
    EXPECT_EQ(PictureConverter::maxThreadsFor(PictureLayout(PixelFormat::yuv420p, 1920, 1080), 8), 4);
    EXPECT_EQ(PictureConverter::maxThreadsFor(PictureLayout(PixelFormat::yuv420p, 1920, 1080), 2), 2);
    EXPECT_EQ(PictureConverter::maxThreadsFor(PictureLayout(PixelFormat::bgra, 1920, 1080), 8), 1);
}

// Automatic switches at 720 lines inclusive, while an explicit matrix wins at any height, as bt709
// does at 576.
TEST(ClientColourConvert, TheMatrixFollowsTheHeightUnlessOneIsAsked) {
    EXPECT_EQ(matrixFor(ColourMatrix::automatic, 720), ColourMatrix::bt709);
    EXPECT_EQ(matrixFor(ColourMatrix::automatic, 719), ColourMatrix::bt601);
    EXPECT_EQ(matrixFor(ColourMatrix::bt709, 576), ColourMatrix::bt709);
    EXPECT_EQ(encoderTagsOf(ColourMatrix::bt709, ColourRange::limited, 1080),
              "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv");
    EXPECT_EQ(encoderTagsOf(ColourMatrix::bt601, ColourRange::full, 480),
              "-colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range pc");
    // 576 lines (and 288) are a 625-line system's: its primaries; BT.709 keeps its own.
    EXPECT_EQ(encoderTagsOf(ColourMatrix::bt601, ColourRange::limited, 576),
              "-colorspace smpte170m -color_primaries bt470bg -color_trc smpte170m -color_range tv");
    EXPECT_EQ(encoderTagsOf(ColourMatrix::bt601, ColourRange::limited, 288),
              "-colorspace smpte170m -color_primaries bt470bg -color_trc smpte170m -color_range tv");
    EXPECT_EQ(encoderTagsOf(ColourMatrix::bt709, ColourRange::full, 576),
              "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range pc");
}

// Splits at spaces only and drops empty pieces, so a double space yields no argument. Quotes mean
// nothing here, so a channel name with a blank cannot be used in the table below.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    // The last word ends at line.size(), which moves start one past it and ends the loop.
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        if (end > start) out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(ClientColourConvert, PullTakesAFormatMatrixAndRange) {
    struct Case {
        const char* line;
        bool ok;
        PixelFormat format;
        ColourMatrix matrix;
        ColourRange range;
    };
    // The {} entries of refused lines are fillers that are never compared. Both pc and full name
    // the full range, and --matrix is refused when no YUV format is asked for.
    const Case cases[] = {
        {"pull c.avi0 --stream -", true, PixelFormat::bgra, ColourMatrix::automatic, ColourRange::limited},
        {"pull c.avi0 --stream - --pix-fmt yuv420p", true, PixelFormat::yuv420p, ColourMatrix::automatic,
         ColourRange::limited},
        {"pull c.avi0 --video v.yuv --pix-fmt nv12 --matrix bt601 --range pc", true, PixelFormat::nv12,
         ColourMatrix::bt601, ColourRange::full},
        {"pull c.avi0 --stream - --pix-fmt yuv422p --range full --matrix bt709", true, PixelFormat::yuv422p,
         ColourMatrix::bt709, ColourRange::full},
        {"pull c.avi0 --stream - --pix-fmt rgb24", false, {}, {}, {}},
        {"pull c.avi0 --stream - --matrix bt709", false, {}, {}, {}},
        {"pull c.avi0 --stream - --pix-fmt yuv420p --range studio", false, {}, {}, {}},
        {"frames c.avi0 --all --pix-fmt yuv420p", false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine p = parseCommandLine(split(c.line));
        EXPECT_EQ(p.ok, c.ok) << c.line << ": " << p.error;
        // Values are compared only when parsing succeeded and was meant to; a mismatch has already
        // been reported above.
        if (!p.ok || !c.ok) continue;
        EXPECT_EQ(p.options.pixelFormat, c.format) << c.line;
        EXPECT_EQ(p.options.matrix, c.matrix) << c.line;
        EXPECT_EQ(p.options.range, c.range) << c.line;
    }
    // The refusal must also tell the user why, so its message has to mention YUV.
    EXPECT_NE(parseCommandLine({"pull", "c.avi0", "--stream", "-", "--matrix", "bt709"}).error.find("YUV"),
              std::string::npos);
}

}  // namespace
