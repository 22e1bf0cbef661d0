// locks: desktop
// The client killed in the middle of a pull, and the editor killed under a
// pulling client. What the client's outputs hold afterwards is read by
// independent readers: its WAV file by sox, ffmpeg and Python's wave module,
// its NUT stream by ffprobe and ffmpeg, its Matroska stream by those and by
// mpv and mkvinfo; each decodes the synthetic timeline.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "crash_readers.h"
#include "fault_export.h"
#include "support/serving_client.h"

namespace {

// 32x24 at 25 fps, 48 kHz stereo 16-bit: 1920 samples a frame; the WAV
// file's header is brought up to date every 25 frames (one second).
constexpr int32_t width = 32, height = 24;
constexpr int64_t samplesPerFrame = 1920;
constexpr size_t frameBytes = size_t{width} * height * 4;

uint32_t dataSizeOnDisk(const std::string& wavPath) {
    std::vector<unsigned char> b = wintest::readBytes(wavPath);
    if (b.size() < 44) return 0;
    return b[40] | b[41] << 8 | b[42] << 16 | uint32_t{b[43]} << 24;
}

bool waitForDataSize(const std::string& wavPath, uint32_t bytes, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (dataSizeOnDisk(wavPath) == bytes) return true;
        Sleep(20);
    }
    return false;
}

// The WAV file read by the three readers: `samples` sample frames each, the
// synthetic audio from sample 0.
void expectWavHolds(const std::string& dir, int64_t samples) {
    crash::Reading reading = crash::readWav(dir, "pulled.wav");
    ASSERT_EQ(reading.readers.size(), 3u) << reading.output;
    for (const crash::Reader& r : reading.readers) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.samples, samples) << reading.output;
        EXPECT_EQ(r.bytes.size(), static_cast<size_t>(samples) * 4) << reading.output;
        EXPECT_EQ(crash::wrongSampleBytes(r.bytes.data(), r.bytes.size(), 0, 16, 2), 0) << reading.output;
    }
}

// A NUT stream as ffprobe counts it and ffmpeg decodes it.
struct StreamReading {
    int64_t videoFrames = -1;
    std::vector<unsigned char> video;  // the pictures, one after the other
    std::vector<unsigned char> audio;  // the samples
    std::string said;                  // what the readers printed
};

StreamReading readStream(const std::string& dir, const std::string& name) {
    const std::string f = wintest::shellWord(name);
    const std::string body =
        "ffprobe -v warning -count_frames -select_streams v -show_entries stream=nb_read_frames "
        "-of default=nw=1:nk=1 " +
        f +
        " 2>&1\n"
        "rm -f " +
        f + ".bgra " + f +
        ".pcm\n"
        "ffmpeg -nostdin -v warning -i " +
        f + " -map 0:v -f rawvideo " + f +
        ".bgra 2>&1\n"
        "ffmpeg -nostdin -v warning -i " +
        f + " -map 0:a -f s16le " + f + ".pcm 2>&1\n";
    wintest::UnixScript script(dir, "read-" + name, body);
    StreamReading r;
    if (!script.wait(120000)) return r;
    r.said = script.output();
    // ffprobe's count is the one line that is a number alone.
    std::istringstream lines(r.said);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            r.videoFrames = std::strtoll(line.c_str(), nullptr, 10);
        }
    }
    r.video = wintest::readBytes(dir + "\\" + name + ".bgra");
    r.audio = wintest::readBytes(dir + "\\" + name + ".pcm");
    return r;
}

// The frames 0 .. frames - 1 of the timeline, with all their audio.
void expectWholeFrames(const StreamReading& r, int64_t frames, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r.videoFrames, frames) << r.said;
    ASSERT_EQ(r.video.size(), static_cast<size_t>(frames) * frameBytes) << r.said;
    for (int64_t n = 0; n < frames; ++n) {
        EXPECT_TRUE(wintest::isSyntheticFrame(r.video.data() + n * frameBytes, static_cast<int32_t>(n), width, height,
                                              width * 4))
            << "frame " << n;
    }
    EXPECT_EQ(r.audio.size(), static_cast<size_t>(frames * samplesPerFrame) * 4) << r.said;
    EXPECT_EQ(crash::wrongSampleBytes(r.audio.data(), r.audio.size(), 0, 16, 2), 0) << r.said;
}

// The client waits for frame 50, which the host holds back: frames 0 to 49
// are in its outputs (the WAV file is written last of the three), the WAV
// header counts them (their 96,000 samples are
// two seconds exactly). Then the client is killed, as a crash or the task
// manager ends it. Its stream is read as it is, and once more cut in the
// middle of its last frame, as a kill while writing it would leave it.
TEST(CrashClient, KilledMidPullItsWavFileAndStreamHoldEveryWholeFrame) {
    fault::Export served("CrashClientKilled", "timeouton=0",
                         "--width 32 --height 24 --first 0 --last 249 --pause-at video:50", true);
    const std::string dir = served.dir();
    wintest::ChildProcess client(fault::clientCommand(
        "pull " + served.channel() + " --stream " + wintest::quote(dir + "\\pulled.nut") + " --wav " +
        wintest::quote(dir + "\\pulled.wav") + " --video " + wintest::quote(dir + "\\pulled.bgra")));
    ASSERT_TRUE(served.waitForOutput("host paused at video 50")) << served.output();
    ASSERT_TRUE(waitForDataSize(dir + "\\pulled.wav", 50 * samplesPerFrame * 4, 60000))
        << dataSizeOnDisk(dir + "\\pulled.wav");
    client.kill();
    ASSERT_TRUE(client.wait(30000));
    EXPECT_EQ(client.exitCode(), 99) << client.output();

    expectWavHolds(dir, 50 * samplesPerFrame);
    const std::vector<unsigned char> video = wintest::readBytes(dir + "\\pulled.bgra");
    ASSERT_EQ(video.size(), 50 * frameBytes) << "the raw video: every whole frame";
    for (size_t n = 0; n < 50; ++n) {
        EXPECT_TRUE(
            wintest::isSyntheticFrame(video.data() + n * frameBytes, static_cast<int32_t>(n), width, height, width * 4))
            << "raw frame " << n;
    }
    const std::vector<unsigned char> stream = wintest::readBytes(dir + "\\pulled.nut");
    expectWholeFrames(readStream(dir, "pulled.nut"), 50, "as the kill left it");
    // The last frame's picture and audio (7680 bytes) end the stream: cut
    // into its picture.
    ASSERT_GT(stream.size(), 7680 + frameBytes);
    const size_t cut = stream.size() - 7680 - frameBytes / 2;
    ASSERT_TRUE(wintest::writeBytes(dir + "\\cut.nut", stream.data(), cut));
    StreamReading cutShort = readStream(dir, "cut.nut");
    expectWholeFrames(cutShort, 49, "cut in its last frame");
    // What a reader says at the cut: the index a finished stream ends with
    // is missing, and the cut picture is too short to decode.
    EXPECT_NE(cutShort.said.find("no index at the end"), std::string::npos) << cutShort.said;
    EXPECT_NE(cutShort.said.find("Invalid buffer size, packet size 1564 < expected frame_size 3072"), std::string::npos)
        << cutShort.said;

    served.continueHost();
    ASSERT_TRUE(served.clickStop());
    EXPECT_TRUE(served.endsWithResult3(60000)) << served.output();
}

// The Matroska file of a pull as mpv (its own reader) and mkvinfo read it:
// the pictures and samples mpv gives, the frames of each track mkvinfo lists.
struct MatroskaReading {
    std::vector<unsigned char> video;
    std::vector<unsigned char> audio;
    int pictures = -1;
    int sounds = -1;
    std::string said;
};

MatroskaReading readMatroska(const std::string& dir, const std::string& name) {
    const std::string f = wintest::shellWord(name);
    const std::string mpv = "mpv --no-config --really-quiet --demuxer=mkv ";
    const std::string body = "rm -f " + f + ".mpv.nut " + f + ".mpv.bgra " + f + ".mpv.pcm\n" + mpv + "--no-audio -o " +
                             f + ".mpv.nut --of=nut --ovc=rawvideo " + f +
                             " > /dev/null 2>&1\n"
                             "ffmpeg -nostdin -v error -i " +
                             f + ".mpv.nut -f rawvideo " + f + ".mpv.bgra 2>&1\n" + mpv +
                             "--vo=null --ao=pcm --ao-pcm-waveheader=no --ao-pcm-file=" + f + ".mpv.pcm " + f +
                             " > /dev/null 2>&1\n"
                             "mkvinfo -s " +
                             f + " 2>&1\n";
    wintest::UnixScript script(dir, "mkv-" + name, body);
    MatroskaReading r;
    if (!script.wait(120000)) return r;
    r.said = script.output();
    r.pictures = r.sounds = 0;
    std::istringstream lines(r.said);
    for (std::string line; std::getline(lines, line);) {
        r.pictures += line.find("I frame, track 1,") == 0;
        r.sounds += line.find("I frame, track 2,") == 0;
    }
    r.video = wintest::readBytes(dir + "\\" + name + ".mpv.bgra");
    r.audio = wintest::readBytes(dir + "\\" + name + ".mpv.pcm");
    return r;
}

void expectWholeFrames(const MatroskaReading& r, int64_t frames, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r.pictures, frames) << r.said;
    EXPECT_EQ(r.sounds, frames) << r.said;
    ASSERT_EQ(r.video.size(), static_cast<size_t>(frames) * frameBytes) << r.said;
    for (int64_t n = 0; n < frames; ++n) {
        EXPECT_TRUE(wintest::isSyntheticFrame(r.video.data() + n * frameBytes, static_cast<int32_t>(n), width, height,
                                              width * 4))
            << "mpv's frame " << n;
    }
    EXPECT_EQ(r.audio.size(), static_cast<size_t>(frames * samplesPerFrame) * 4) << r.said;
    EXPECT_EQ(crash::wrongSampleBytes(r.audio.data(), r.audio.size(), 0, 16, 2), 0) << r.said;
}

// The same kill with the stream in a Matroska file: every whole frame is
// there for ffprobe, ffmpeg, mpv and mkvinfo, without the Cues and the
// Duration a finished file ends with; cut in its last picture, as a kill
// while writing it would leave it, the frames before.
TEST(CrashClient, KilledMidPullItsMatroskaFileHoldsEveryWholeFrame) {
    fault::Export served("CrashClientMkv", "timeouton=0",
                         "--width 32 --height 24 --first 0 --last 249 --pause-at video:50", true);
    const std::string dir = served.dir();
    wintest::ChildProcess client(fault::clientCommand("pull " + served.channel() + " --stream " +
                                                      wintest::quote(dir + "\\pulled.mkv") + " --wav " +
                                                      wintest::quote(dir + "\\pulled.wav")));
    ASSERT_TRUE(served.waitForOutput("host paused at video 50")) << served.output();
    ASSERT_TRUE(waitForDataSize(dir + "\\pulled.wav", 50 * samplesPerFrame * 4, 60000))
        << dataSizeOnDisk(dir + "\\pulled.wav");
    client.kill();
    ASSERT_TRUE(client.wait(30000));
    EXPECT_EQ(client.exitCode(), 99) << client.output();

    const std::vector<unsigned char> stream = wintest::readBytes(dir + "\\pulled.mkv");
    expectWholeFrames(readStream(dir, "pulled.mkv"), 50, "as the kill left it");
    expectWholeFrames(readMatroska(dir, "pulled.mkv"), 50, "as the kill left it");
    // The last frame's cluster ends with its picture and then its audio
    // (7680 bytes, which start with it): cut into the picture.
    ASSERT_GT(stream.size(), 7680 + frameBytes);
    const size_t cut = stream.size() - 7680 - frameBytes / 2;
    ASSERT_TRUE(wintest::writeBytes(dir + "\\cut.mkv", stream.data(), cut));
    expectWholeFrames(readStream(dir, "cut.mkv"), 49, "cut in its last frame");
    expectWholeFrames(readMatroska(dir, "cut.mkv"), 49, "cut in its last frame");

    served.continueHost();
    ASSERT_TRUE(served.clickStop());
    EXPECT_TRUE(served.endsWithResult3(60000)) << served.output();
}

// The editor dies as the client asks for frame 60: the client notices the
// serving process's end at once, long before its reply time-out, says so,
// finishes both outputs (the WAV file's final sizes, the stream ended after
// frame 59) and exits with 9.
TEST(CrashClient, HostKilledUnderAPullTheClientFinishesItsOutputsAndSaysWhy) {
    fault::Export served("CrashClientHostGone", "timeouton=0",
                         "--width 32 --height 24 --first 0 --last 249 --die-at video:60");
    const std::string dir = served.dir();
    ASSERT_NE(served.statusWindow(), nullptr) << served.output();
    fault::ClientRun pull =
        fault::runClient("pull " + served.channel() + " --reply-timeout 5000 --stream " +
                         wintest::quote(dir + "\\pulled.nut") + " --wav " + wintest::quote(dir + "\\pulled.wav"));
    EXPECT_EQ(pull.exitCode, 9) << pull.output;
    EXPECT_NE(pull.output.find("the editor serving channel \"crashclienthostgone.avi0\" has ended: its process "
                               "exited without closing the channel, while the client waited for the reply to "
                               "the request for frame 60\n"),
              std::string::npos)
        << pull.output;
    EXPECT_EQ(pull.output.find("no reply"), std::string::npos) << pull.output;
    EXPECT_NE(pull.output.find("stopped after 60 frames and 115200 samples"), std::string::npos) << pull.output;
    ASSERT_TRUE(served.host().wait(60000));
    EXPECT_EQ(served.host().exitCode(), 99) << served.output();

    const std::vector<unsigned char> wav = wintest::readBytes(dir + "\\pulled.wav");
    EXPECT_EQ(wav.size(), 44 + 60 * samplesPerFrame * 4);
    EXPECT_EQ(dataSizeOnDisk(dir + "\\pulled.wav"), 60 * samplesPerFrame * 4)
        << "the final size, not the last update's";
    expectWavHolds(dir, 60 * samplesPerFrame);
    StreamReading stream = readStream(dir, "pulled.nut");
    expectWholeFrames(stream, 60, "ended by the client");
    // Read without a word but ffmpeg's note on the channel layout, which it
    // makes for any input without one.
    const std::string note = "Guessed Channel Layout for Input Stream #0.1 : stereo\n";
    EXPECT_EQ(stream.said, "60\n" + note + note);
}

}  // namespace
