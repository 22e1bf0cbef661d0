// The pull's pixel formats end to end: the stand-in host serves the real
// plug-in, the real client pulls each YUV format, and readers of their own
// outside Wine check what came. ffprobe names the format, size and frame
// count; ffmpeg decodes the stream into the same planes as the raw video of
// the same pull; the planes lie within one code value of the test's own
// reference conversion of the BGRA pull of the same frames, and within 45 dB
// PSNR (every plane, every frame) of ffmpeg's conversion of those frames
// with the same matrix, range and siting. Also the two segments of a split
// export and a stream cut short by "Stop serving", in each format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/yuv_reference.h"
#include "support/piped_pull.h"
#include "support/stream_probe.h"
#include "support/test_support.h"
#include "support/unix_script.h"

namespace {

using wintest::client;
using wintest::Probe;
using wintest::StreamExport;

struct Yuv {
    const char* name;  // as --pix-fmt and ffmpeg know it
    yuvref::Subsampling subsampling;
    bool interleaved;  // nv12: U and V in one plane
};
const Yuv formats[] = {
    {"yuv420p", yuvref::Subsampling::s420, false},
    {"nv12", yuvref::Subsampling::s420, true},
    {"yuv422p", yuvref::Subsampling::s422, false},
};

// The planes of one frame in the format's byte order.
std::vector<uint8_t> referenceFrame(const uint8_t* bgra, int width, int height, const Yuv& f, bool hd, bool limited) {
    return yuvref::packed(
        yuvref::convert(bgra, width, height, f.subsampling, hd ? yuvref::bt709 : yuvref::bt601, limited),
        f.interleaved);
}

size_t frameBytesOf(int width, int height, const Yuv& f) {
    const size_t chroma =
        size_t((width + 1) / 2) * (f.subsampling == yuvref::Subsampling::s420 ? (height + 1) / 2 : height);
    return size_t(width) * height + 2 * chroma;
}

// The lowest per-plane PSNR over the frames of an ffmpeg psnr stats file
// ("n:1 mse_avg:... psnr_y:51.2 psnr_u:inf ..."); identical planes say inf.
double lowestPsnr(const std::string& stats, int& frames) {
    double lowest = 1e9;
    frames = 0;
    std::istringstream lines(stats);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("psnr_y:") == std::string::npos) continue;
        frames++;
        for (const char* key : {"psnr_y:", "psnr_u:", "psnr_v:"}) {
            const size_t at = line.find(key);
            if (at == std::string::npos) return -1;
            const std::string value = line.substr(at + 7, line.find(' ', at) - at - 7);
            if (value != "inf") lowest = std::min(lowest, std::atof(value.c_str()));
        }
    }
    return lowest;
}

struct Case {
    const char* name;
    int width, height, frames;
    const char* options;  // beyond --pix-fmt
    bool hd, limited;     // what the client is to use
};

TEST(ClientPixelFormat, EachFormatMatchesTheReferenceAndFfmpegsConversionOfTheBgraPull) {
    const Case cases[] = {
        // Odd both ways, SD: BT.601 by itself.
        {"FormatSd", 45, 31, 6, "", false, true},
        // 720 lines: BT.709 by itself.
        {"FormatHd", 1280, 720, 4, "", true, true},
        // Asked for: BT.709 full range on an SD picture.
        {"FormatAsked", 34, 17, 5, "--matrix bt709 --range full", true, false},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        StreamExport served(c.name, "timeouton=0 random=1",
                            "--width " + std::to_string(c.width) + " --height " + std::to_string(c.height) +
                                " --first 0 --last " + std::to_string(c.frames - 1));
        std::string body = client("pull " + served.channel() + " --video raw.bgra", "bgra") + "\n";
        for (const Yuv& f : formats) {
            const std::string n = f.name;
            const std::string scale = std::string("scale=out_color_matrix=") + (c.hd ? "bt709" : "bt601") +
                                      ":out_range=" + (c.limited ? "tv" : "pc") +
                                      ":flags=bilinear+accurate_rnd+full_chroma_inp:out_h_chr_pos=0:out_v_chr_pos=" +
                                      (f.subsampling == yuvref::Subsampling::s420 ? "128" : "0") + ",format=" + n;
            body += client("pull " + served.channel() + " --pix-fmt " + n + " " + c.options + " --stream " + n +
                               ".nut --video " + n + ".yuv",
                           n) +
                    "\n"
                    "cat " +
                    n + ".nut | " + wintest::probeFromPipe + " > " + n +
                    ".probe 2>&1\n"
                    "ffmpeg -v error -i " +
                    n + ".nut -map 0:v -f rawvideo " + n +
                    ".decoded\n"
                    "ffmpeg -v error -f rawvideo -pix_fmt bgra -s " +
                    size + " -i raw.bgra -vf " + scale + " -f rawvideo " + n +
                    ".ffmpeg\n"
                    "ffmpeg -v error -f rawvideo -pix_fmt " +
                    n + " -s " + size + " -i " + n + ".yuv -f rawvideo -pix_fmt " + n + " -s " + size + " -i " + n +
                    ".ffmpeg -lavfi " + "\"[0:v][1:v]psnr=stats_file=" + n + ".psnr\" -f null -\n";
        }
        wintest::UnixScript script(served.host.dir(), "pulls", body);
        ASSERT_TRUE(script.wait(300000)) << c.name;
        EXPECT_EQ(wintest::readText(served.path("bgra.status")), "0\n") << wintest::readText(served.path("bgra.log"));
        const std::vector<unsigned char> bgra = wintest::readBytes(served.path("raw.bgra"));
        const size_t bgraFrame = size_t(c.width) * c.height * 4;
        ASSERT_EQ(bgra.size(), bgraFrame * c.frames) << c.name;
        for (const Yuv& f : formats) {
            const std::string n = f.name;
            const std::string what = std::string(c.name) + " " + n;
            const std::string log = wintest::readText(served.path(n + ".log"));
            EXPECT_EQ(wintest::readText(served.path(n + ".status")), "0\n") << what << "\n" << log;
            // The client names the matrix and the encoder's tags that match it.
            EXPECT_NE(
                log.find(std::string(c.hd ? "BT.709" : "BT.601") + ", " + (c.limited ? "limited" : "full") + " range"),
                std::string::npos)
                << what << "\n"
                << log;
            EXPECT_NE(log.find(std::string("-colorspace ") + (c.hd ? "bt709" : "smpte170m")), std::string::npos)
                << what << "\n"
                << log;

            const Probe probe(wintest::readText(served.path(n + ".probe")));
            EXPECT_EQ(probe.noise, "") << what;
            EXPECT_EQ(probe.field(0, "codec_name"), "rawvideo") << what;
            EXPECT_EQ(probe.field(0, "pix_fmt"), n) << what;
            EXPECT_EQ(probe.field(0, "width"), std::to_string(c.width)) << what;
            EXPECT_EQ(probe.field(0, "height"), std::to_string(c.height)) << what;
            EXPECT_EQ(probe.field(0, "nb_read_frames"), std::to_string(c.frames)) << what;

            const std::vector<unsigned char> raw = wintest::readBytes(served.path(n + ".yuv"));
            const size_t frameBytes = frameBytesOf(c.width, c.height, f);
            ASSERT_EQ(raw.size(), frameBytes * c.frames) << what;
            EXPECT_TRUE(wintest::readBytes(served.path(n + ".decoded")) == raw) << what << ": the stream's planes";
            int worst = 0;
            for (int frame = 0; frame < c.frames; ++frame) {
                const std::vector<uint8_t> expected =
                    referenceFrame(bgra.data() + bgraFrame * frame, c.width, c.height, f, c.hd, c.limited);
                for (size_t i = 0; i < frameBytes; ++i) {
                    worst = std::max(worst, std::abs(int(raw[frameBytes * frame + i]) - int(expected[i])));
                }
            }
            EXPECT_LE(worst, 1) << what;
            int psnrFrames = 0;
            const double lowest = lowestPsnr(wintest::readText(served.path(n + ".psnr")), psnrFrames);
            EXPECT_EQ(psnrFrames, c.frames) << what << "\n" << script.output();
            EXPECT_GE(lowest, 45.0) << what;
        }
        served.expectEnd();
    }
}

// The client converts straight from the channel's section, rows as the
// host lays them out: packed, a stride that leaves every row unaligned (61
// pixels, 250 bytes apart), the host's own buffer with a stride of its own.
// A large audio block gives the section room for the wide rows, which the
// plug-in then serves as they are.
// In each format the planes are the same byte for byte whatever the rows,
// and within one code value of the reference conversion of the timeline's
// frames.
TEST(ClientPixelFormat, EachFormatIsTheSameByteForByteWhateverTheRowStride) {
    struct Rows {
        const char* name;
        const char* options;
    };
    const Rows layouts[] = {
        {"StridePacked", ""}, {"StrideUnaligned", "--stride 250"}, {"StrideOwnBuffer", "--stride 301 --own-buffer"}};
    const int width = 61, height = 35, frames = 5;
    const std::vector<unsigned char> bgra = wintest::expectedVideo(0, frames, width, height);
    const size_t bgraFrame = size_t(width) * height * 4;
    std::vector<std::vector<unsigned char>> packed;  // per format, from the packed rows
    for (const Rows& rows : layouts) {
        StreamExport served(
            rows.name, "timeouton=0 random=1",
            std::string(rows.options) + " --width 61 --height 35 --first 0 --last 4 --max-audio-block 40000");
        std::string body;
        for (const Yuv& f : formats) {
            body +=
                client("pull " + served.channel() + " --pix-fmt " + f.name + " --video " + f.name + ".yuv", f.name) +
                "\n";
        }
        wintest::UnixScript script(served.host.dir(), "pulls", body);
        ASSERT_TRUE(script.wait(300000)) << rows.name;
        for (size_t i = 0; i < sizeof(formats) / sizeof(formats[0]); ++i) {
            const Yuv& f = formats[i];
            const std::string what = std::string(rows.name) + " " + f.name;
            EXPECT_EQ(wintest::readText(served.path(std::string(f.name) + ".status")), "0\n")
                << what << "\n"
                << wintest::readText(served.path(std::string(f.name) + ".log"));
            const std::vector<unsigned char> raw = wintest::readBytes(served.path(std::string(f.name) + ".yuv"));
            const size_t frameBytes = frameBytesOf(width, height, f);
            ASSERT_EQ(raw.size(), frameBytes * frames) << what;
            int worst = 0;
            for (int frame = 0; frame < frames; ++frame) {
                const std::vector<uint8_t> expected =
                    referenceFrame(bgra.data() + bgraFrame * frame, width, height, f, false, true);
                for (size_t b = 0; b < frameBytes; ++b) {
                    worst = std::max(worst, std::abs(int(raw[frameBytes * frame + b]) - int(expected[b])));
                }
            }
            EXPECT_LE(worst, 1) << what;
            if (&rows == layouts) {
                packed.push_back(raw);
            } else {
                EXPECT_TRUE(raw == packed[i]) << what << ": not the planes of the packed rows";
            }
        }
        served.expectEnd();
    }
}

// Both segments of a split export in each format: each its own stream of
// its frames, read by ffprobe. The second segment's pulls wait for it.
TEST(ClientPixelFormat, EachSegmentOfASplitExportInEachFormat) {
    StreamExport served("FormatSplit", "timeouton=0 random=1 splitsource=1 split=1",
                        "--width 64 --height 48 --rate 5 --scale 1 --first 0 --last 9");
    auto pulls = [&](int segment) {
        std::string body;
        for (const Yuv& f : formats) {
            const std::string tag = std::string(f.name) + std::to_string(segment);
            body += client("pull " + served.channel(segment) + " --pix-fmt " + f.name +
                               " --stream - --container nut --connect-timeout 120000",
                           tag) +
                    " | " + wintest::probeFromPipe + " > " + tag + ".probe 2>&1\n";
        }
        return body;
    };
    wintest::UnixScript first(served.host.dir(), "pulls0", pulls(0));
    ASSERT_TRUE(first.wait(180000));
    served.stop();
    wintest::UnixScript second(served.host.dir(), "pulls1", pulls(1));
    ASSERT_TRUE(second.wait(180000));
    for (int segment : {0, 1}) {
        for (const Yuv& f : formats) {
            const std::string tag = std::string(f.name) + std::to_string(segment);
            EXPECT_EQ(wintest::readText(served.path(tag + ".status")), "0\n")
                << tag << "\n"
                << wintest::readText(served.path(tag + ".log"));
            const Probe probe(wintest::readText(served.path(tag + ".probe")));
            EXPECT_EQ(probe.field(0, "pix_fmt"), f.name) << tag;
            EXPECT_EQ(probe.field(0, "width"), "64") << tag;
            EXPECT_EQ(probe.field(0, "height"), "48") << tag;
            EXPECT_EQ(probe.field(0, "nb_read_frames"), "5") << tag;
            int64_t frames = 0;
            EXPECT_TRUE(probe.contiguous(0, frames)) << tag;
            EXPECT_EQ(frames, 5) << tag;
        }
    }
    served.expectEnd();
}

// "Stop serving" while the host renders frame 12: in each format the client
// exits 3 and the stream ends cleanly after the last whole frame, its
// pictures the size of the format's, saved and read to its end.
TEST(ClientPixelFormat, AStreamCutByAStopEndsAfterTheLastWholeFrameInEachFormat) {
    for (const Yuv& f : formats) {
        const std::string name = std::string("FormatStopped") + f.name;
        StreamExport served(name, "timeouton=0", "--width 33 --height 21 --first 0 --last 999 --pause-at video:12",
                            true);
        wintest::UnixScript script(
            served.host.dir(), "pull",
            client("pull " + served.channel() + " --pix-fmt " + f.name + " --stream - --container nut", "client") +
                " | tee stream.nut | " + wintest::probeFromPipe +
                " > probe.txt 2>&1\n"
                "ffmpeg -v error -i stream.nut -map 0:v -f rawvideo decoded.yuv > decode.txt 2>&1\n");
        ASSERT_TRUE(served.waitForOutput("host paused at video 12")) << served.host.process().output();
        ASSERT_TRUE(served.host.clickStop());
        served.host.process().writeInput("\n");
        ASSERT_TRUE(script.wait(180000)) << name;
        const std::string log = wintest::readText(served.path("client.log"));
        EXPECT_EQ(wintest::readText(served.path("client.status")), "3\n") << name << "\n" << log;
        const Probe probe(wintest::readText(served.path("probe.txt")));
        EXPECT_EQ(probe.noise, "") << name;
        EXPECT_EQ(probe.field(0, "pix_fmt"), f.name) << name;
        int64_t frames = 0;
        EXPECT_TRUE(probe.contiguous(0, frames)) << name;
        EXPECT_GE(frames, 12) << name;
        EXPECT_EQ(probe.field(0, "nb_read_frames"), std::to_string(frames)) << name;
        EXPECT_EQ(wintest::readText(served.path("decode.txt")), "") << name;
        EXPECT_EQ(wintest::readBytes(served.path("decoded.yuv")).size(), frameBytesOf(33, 21, f) * size_t(frames))
            << name;
        served.expectEnd(false);
    }
}

}  // namespace
