// The pull's output: the frames reach a pipe and a file byte for byte while
// the client already asks for the next ones, whatever row stride the host
// renders with, and a reader that goes away early ends the pull with a
// clean error. The real client in a process of its own, its video on a
// pipe this test reads, against the stand-in host serving the real plug-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/piped_pull.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"

namespace {

const char settings[] = "timeouton=1 timeout=600";

using wintest::expectedVideo;
using wintest::PipedPull;

TEST(ClientPull, FramesReachAPipeAndAFileByteForByteWhateverTheRowStride) {
    struct Case {
        const char* name;
        const char* hostOptions;
        int32_t width, height;
        bool toFile;
    };
    const Case cases[] = {
        {"PullPlain", "--width 64 --height 48", 64, 48, false},
        {"PullOddWidth", "--width 61 --height 35 --stride 250", 61, 35, false},
        {"PullOwnBuffer", "--width 64 --height 48 --stride 301 --own-buffer", 64, 48, true},
    };
    const int32_t frames = 30;
    for (const Case& c : cases) {
        wintest::ServingHost served(c.name, settings,
                                    std::string(c.hostOptions) + " --first 5 --last 34 --output " +
                                        wintest::quote("C:\\Exports\\" + std::string(c.name) + ".avi"));
        std::string channel = c.name;
        for (char& ch : channel) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        channel += ".avi0";
        const std::string file = served.dir() + "\\video.bgra";
        PipedPull pull("pull " + channel + " --video " + (c.toFile ? wintest::quote(file) : std::string("-")) +
                           " --wav " + wintest::quote(served.dir() + "\\audio.wav"),
                       served.dir());
        ASSERT_TRUE(pull.ended) << c.name;
        EXPECT_EQ(pull.exitCode, 0) << c.name << "\n" << pull.errors;
        const std::vector<unsigned char> video = c.toFile ? wintest::readBytes(file) : pull.video;
        EXPECT_TRUE(video == expectedVideo(5, frames, c.width, c.height)) << c.name << ": " << video.size() << " bytes";
        if (c.toFile) {
            EXPECT_TRUE(pull.video.empty()) << c.name;
        }
        EXPECT_NE(pull.errors.find("pull: done, 30 frames and 57600 samples in "), std::string::npos) << c.name << "\n"
                                                                                                      << pull.errors;
        // The audio goes through the writer too: the WAV file holds every sample once, in order.
        const std::vector<unsigned char> wav = wintest::readBytes(served.dir() + "\\audio.wav");
        ASSERT_EQ(wav.size(), 44u + 57600u * 4) << c.name;
        size_t wrong = 0;
        for (int32_t s = 0; s < 57600; ++s) {
            for (int32_t b = 0; b < 4; ++b) wrong += wav[44 + s * 4 + b] != synthetic::sampleByte(s, 16, 2, b);
        }
        EXPECT_EQ(wrong, 0u) << c.name;
        EXPECT_NE(served.finish().find("compile result 3"), std::string::npos) << c.name;
    }
}

TEST(ClientPull, AReaderThatGoesAwayEndsThePullWithAnErrorAndTheExportServesOn) {
    const int32_t w = 320, h = 240;
    const size_t frameBytes = static_cast<size_t>(w) * h * 4;
    // Random access: the frames the first client read are rendered again for the next.
    wintest::ServingHost served("PullClosed", std::string(settings) + " random=1",
                                "--width 320 --height 240 --first 0 --last 99 --output C:\\Exports\\PullClosed.avi");
    // Two frames are read, then the pipe is closed while the client still
    // has 98 frames (30 MB) to write: more than any pipe holds.
    PipedPull pull("pull pullclosed.avi0 --video -", served.dir(), 2 * frameBytes);
    ASSERT_TRUE(pull.ended) << "the client hangs after its reader went away\n" << pull.errors;
    EXPECT_EQ(pull.exitCode, 1) << pull.errors;
    EXPECT_NE(pull.errors.find("tarnello-client: cannot write the output (-)"), std::string::npos) << pull.errors;
    EXPECT_NE(pull.errors.find("pull: stopped after "), std::string::npos) << pull.errors;
    EXPECT_TRUE(pull.video == expectedVideo(0, 2, w, h));
    // The client let go of the channel: the next one reads it all.
    int code = -1;
    std::string verified = wintest::run(wintest::quote(wintest::clientPath()) + " verify pullclosed.avi0", &code);
    EXPECT_EQ(code, 0) << verified;
    EXPECT_NE(verified.find("verify frames ok 100 mismatched 0\n"), std::string::npos) << verified;
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

}  // namespace
