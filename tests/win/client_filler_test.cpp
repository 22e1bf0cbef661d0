// Reading an export a second time: the plug-in serves in order and answers
// a frame it has read past with a filler frame, and the client never hands
// one on without saying so. It stops at the first one with exit code 7,
// the outputs complete with the frames before it (checked by ffprobe), or
// with --allow-filler passes them on and counts them. A pull after a whole
// pull reads the export again, random access reads it again at any time,
// and a rendered frame of the filler's colour passes. The real client in
// processes of its own against the stand-in host serving the real plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio_wav_probe.h"
#include "support/piped_pull.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"

namespace {

const char settings[] = "timeouton=1 timeout=600";
constexpr int32_t samplesPerFrame = 1920;  // 48000 Hz at 25 frames per second

using wintest::ClientRun;

// Long pulls: up to five minutes each.
ClientRun runClient(const std::string& arguments) { return wintest::runClient(arguments, 300000); }

// An export of the stand-in host, output C:\Exports\<name>.avi, frames 0 to
// frames - 1 of width x height.
struct Export {
    Export(const std::string& name, const std::string& settings, int32_t width, int32_t height, int32_t frames,
           const std::string& options = "")
        : width(width),
          height(height),
          frames(frames),
          host(name, settings,
               "--output " + wintest::quote("C:\\Exports\\" + name + ".avi") + " --width " + std::to_string(width) +
                   " --height " + std::to_string(height) + " --first 0 --last " + std::to_string(frames - 1) + " " +
                   options) {
        for (char c : name) channel += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
        channel += ".avi0";
    }
    std::string path(const std::string& file) const { return host.dir() + "\\" + file; }
    size_t frameBytes() const { return static_cast<size_t>(width) * height * 4; }
    std::vector<unsigned char> video(int32_t first, int32_t count) const {
        return wintest::expectedVideo(first, count, width, height);
    }
    // A first pull whose encoder went away after two frames: the plug-in has
    // read at least those and the client ended (exit 1) far before the end.
    void pullPartWay(const std::string& output) {
        wintest::PipedPull first("pull " + channel + " " + output + " -", host.dir(), 2 * frameBytes());
        ASSERT_TRUE(first.ended) << first.errors;
        ASSERT_EQ(first.exitCode, 1) << first.errors;
        ASSERT_GE(host.videoCalls().size(), 2u);
        ASSERT_LT(host.videoCalls().size(), static_cast<size_t>(frames));
    }
    int32_t lastFrameRead() const { return host.videoCalls().back(); }
    void expectEnd() { EXPECT_NE(host.finish().find("compile result 3"), std::string::npos); }

    int32_t width, height, frames;
    wintest::ServingHost host;
    std::string channel;
};

// The synthetic audio of samples 0 to count - 1, 16-bit stereo.
bool holdsSamples(const std::vector<unsigned char>& bytes, size_t offset, int64_t count) {
    if (bytes.size() != offset + static_cast<size_t>(count) * 4) return false;
    for (int64_t s = 0; s < count; ++s) {
        for (int32_t b = 0; b < 4; ++b) {
            if (bytes[offset + s * 4 + b] != synthetic::sampleByte(static_cast<int32_t>(s), 16, 2, b)) return false;
        }
    }
    return true;
}

void expectStoppedAtFrame1(const ClientRun& r, const std::string& what) {
    EXPECT_EQ(r.exitCode, 7) << what << "\n" << r.output;
    for (const char* part : {"frame 1 came back as a filler frame (every byte 0x0A)", "already read past frame 1",
                             "the output holds the 1 frame before it", "stop serving and export again",
                             "\"Random acces\"", "--allow-filler", "pull: stopped after 1 frames"}) {
        EXPECT_NE(r.output.find(part), std::string::npos) << what << ": " << part << "\n" << r.output;
    }
}

// The everyday second pull (a crashed encoder, a typo in its options): the
// plug-in has read past the start, answers frame 0 from its cache and frame
// 1 with filler. Each output stops there, complete with frame 0.
TEST(ClientFiller, ASecondPullStopsAtTheFirstFillerFrameWithTheFramesBeforeIt) {
    Export served("FillerTwice", settings, 320, 240, 100);
    served.pullPartWay("--video");
    const int32_t readUpTo = served.lastFrameRead();

    ClientRun video = runClient("pull " + served.channel + " --video " + wintest::quote(served.path("second.raw")));
    expectStoppedAtFrame1(video, "--video");
    EXPECT_TRUE(wintest::readBytes(served.path("second.raw")) == served.video(0, 1));

    ClientRun stream = runClient("pull " + served.channel + " --stream " + wintest::quote(served.path("second.nut")));
    expectStoppedAtFrame1(stream, "--stream");
    wavprobe::Probe pictures =
        wavprobe::probe(served.path("second.nut"), "stream=nb_read_frames", "-count_frames -select_streams v");
    EXPECT_EQ(pictures.number("nb_read_frames"), 1) << pictures.output;
    wavprobe::Probe sound = wavprobe::probe(served.path("second.nut"), "packet=duration", "-select_streams a");
    EXPECT_EQ(sound.number("duration"), samplesPerFrame) << "one frame's audio\n" << sound.output;

    // The same in a Matroska stream, whose times count microseconds.
    ClientRun matroska = runClient("pull " + served.channel + " --stream " + wintest::quote(served.path("second.mkv")));
    expectStoppedAtFrame1(matroska, "--stream FILE.mkv");
    pictures = wavprobe::probe(served.path("second.mkv"), "stream=nb_read_frames", "-count_frames -select_streams v");
    EXPECT_EQ(pictures.number("nb_read_frames"), 1) << pictures.output;
    sound = wavprobe::probe(served.path("second.mkv"), "packet=duration", "-select_streams a");
    EXPECT_EQ(sound.number("duration"), 40000) << "one frame's audio\n" << sound.output;

    // A pull into a WAV file alone asks for no picture, so no filler frame
    // stops it: the pulls before took the audio of frame 0 alone, and it gets
    // the export's whole sound.
    ClientRun wav = runClient("pull " + served.channel + " --wav " + wintest::quote(served.path("second.wav")));
    EXPECT_EQ(wav.exitCode, 0) << wav.output;
    EXPECT_NE(wav.output.find("pull: done, 100 frames and 192000 samples"), std::string::npos) << wav.output;
    wavprobe::Probe wavProbe = wavprobe::probe(served.path("second.wav"));
    EXPECT_EQ(wavProbe.number("duration_ts"), 100 * samplesPerFrame) << wavProbe.output;
    EXPECT_TRUE(holdsSamples(wintest::readBytes(served.path("second.wav")), 44, 100 * samplesPerFrame));

    // Passed on: frame 0, the frames read before as filler, the rest rendered.
    ClientRun allowed = runClient("pull " + served.channel + " --video " + wintest::quote(served.path("allowed.raw")) +
                                  " --allow-filler");
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_NE(allowed.output.find("pull: done, 100 frames (" + std::to_string(readUpTo) +
                                  " of them filler) and 0 "
                                  "samples"),
              std::string::npos)
        << allowed.output;
    std::vector<unsigned char> expected = served.video(0, 100);
    std::fill(expected.begin() + served.frameBytes(), expected.begin() + (readUpTo + 1) * served.frameBytes(), 0x0A);
    EXPECT_TRUE(wintest::readBytes(served.path("allowed.raw")) == expected);

    // That pull read the export to its end: the next one starts it again.
    ClientRun again = runClient("pull " + served.channel + " --video " + wintest::quote(served.path("again.raw")));
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("pull: done, 100 frames and 0 samples"), std::string::npos) << again.output;
    EXPECT_TRUE(wintest::readBytes(served.path("again.raw")) == served.video(0, 100));
    served.expectEnd();
}

// Another client has jumped into the middle of the export; a pull from the
// start, and the frames command, stop at the first filler frame; frames
// past the end are the other filler.
TEST(ClientFiller, APullAfterAnotherClientReadToTheMiddleAndTheFramesCommand) {
    Export served("FillerMiddle", settings, 64, 48, 100);
    ClientRun other = runClient("frames " + served.channel + " --list 40");
    ASSERT_EQ(other.exitCode, 0) << other.output;

    ClientRun pull = runClient("pull " + served.channel + " --video " + wintest::quote(served.path("pull.raw")) +
                               " --wav " + wintest::quote(served.path("pull.wav")));
    expectStoppedAtFrame1(pull, "pull");
    EXPECT_TRUE(wintest::readBytes(served.path("pull.raw")) == served.video(0, 1));
    wavprobe::Probe wavProbe = wavprobe::probe(served.path("pull.wav"));
    EXPECT_EQ(wavProbe.number("duration_ts"), samplesPerFrame) << wavProbe.output;

    // Frame 0 from the cache, 41 next in order, 5 read past.
    ClientRun frames =
        runClient("frames " + served.channel + " --list 0,41,5,42 --video " + wintest::quote(served.path("f.raw")));
    EXPECT_EQ(frames.exitCode, 7) << frames.output;
    EXPECT_NE(frames.output.find("frame 5 came back as a filler frame (every byte 0x0A)"), std::string::npos)
        << frames.output;
    EXPECT_NE(frames.output.find("the output holds the 2 frames before it"), std::string::npos) << frames.output;
    EXPECT_EQ(frames.output.find("frame 5 rowBytes"), std::string::npos) << frames.output;
    std::vector<unsigned char> expected = served.video(0, 1);
    const std::vector<unsigned char> frame41 = served.video(41, 1);
    expected.insert(expected.end(), frame41.begin(), frame41.end());
    EXPECT_TRUE(wintest::readBytes(served.path("f.raw")) == expected);

    ClientRun allowed = runClient("frames " + served.channel + " --list 5,6,42,100 --allow-filler");
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_NE(allowed.output.find("frame 42 rowBytes 256 frameBytes 12288 payload OK"), std::string::npos)
        << allowed.output;
    EXPECT_NE(allowed.output.find("frames: 4 frames, 3 of them filler"), std::string::npos) << allowed.output;
    // Read to the end by that: the next frame lies past it.
    ClientRun pastEnd = runClient("frames " + served.channel + " --list 100");
    EXPECT_EQ(pastEnd.exitCode, 7) << pastEnd.output;
    EXPECT_NE(pastEnd.output.find("frame 100 came back as a filler frame (every byte 0xFF)"), std::string::npos)
        << pastEnd.output;
    EXPECT_NE(pastEnd.output.find("past the export's end (the segment has 100 frames, 0 to 99)"), std::string::npos)
        << pastEnd.output;

    served.expectEnd();
}

// With random access every frame is rendered as asked: the second pull, its
// audio included, is the export's own, and nothing is taken for filler.
TEST(ClientFiller, WithRandomAccessASecondPullReadsTheWholeExportAgain) {
    Export served("FillerRandom", std::string(settings) + " random=1", 320, 240, 100);
    served.pullPartWay("--stream");
    ClientRun second = runClient("pull " + served.channel + " --video " + wintest::quote(served.path("v.raw")) +
                                 " --wav " + wintest::quote(served.path("a.wav")));
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("pull: done, 100 frames and 192000 samples"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("filler"), std::string::npos) << second.output;
    EXPECT_TRUE(wintest::readBytes(served.path("v.raw")) == served.video(0, 100));
    EXPECT_TRUE(holdsSamples(wintest::readBytes(served.path("a.wav")), 44, 100 * samplesPerFrame));
    served.expectEnd();
}

// Rendered frames of one flat colour with the filler's bytes in B, G and R
// (and an opaque alpha) are pictures, passed on as they are.
TEST(ClientFiller, ARenderedFrameOfTheFillersColourPasses) {
    Export served("FillerFlat", settings, 64, 48, 10, "--flat-frame 0 --flat-frame 3");
    ClientRun pull = runClient("pull " + served.channel + " --video " + wintest::quote(served.path("v.raw")));
    EXPECT_EQ(pull.exitCode, 0) << pull.output;
    EXPECT_NE(pull.output.find("pull: done, 10 frames and 0 samples"), std::string::npos) << pull.output;
    std::vector<unsigned char> expected = served.video(0, 10);
    for (int32_t frame : {0, 3}) {
        for (size_t i = 0; i < served.frameBytes(); i += 4) {
            std::memcpy(&expected[frame * served.frameBytes() + i], &synthetic::flatPixel, 4);
        }
    }
    EXPECT_TRUE(wintest::readBytes(served.path("v.raw")) == expected);
    served.expectEnd();
}

}  // namespace
