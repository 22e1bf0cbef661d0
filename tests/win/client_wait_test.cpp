// How long the reference client waits, and how it ends when the wait ends
// otherwise: a frame that takes the editor half a minute to render is waited
// for; the editor killed while it renders ends the pull at once with its
// outputs finished; a client started before the export waits for the
// channel; and Ctrl-C, Ctrl-Break or the console closing stop the pull with
// every output finished. The real client against the stand-in host serving
// the real plug-in; what the client wrote is read afterwards by ffprobe,
// ffmpeg and sox outside Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/launched_client.h"
#include "support/piped_pull.h"
#include "support/serving_client.h"
#include "support/test_support.h"
#include "support/unix_script.h"
#include "common/synthetic_timeline.h"

namespace {

using wintest::quote;
using wintest::shellWord;
using wintest::unixPath;

const char settings[] = "timeouton=1 timeout=600";
constexpr int32_t width = 64;
constexpr int32_t height = 48;
constexpr int32_t samplesPerFrame = 1920;  // 48 kHz at 25 fps
constexpr int pollMs = 120000;

std::string hostOptions(const std::string& name, int32_t frames, const std::string& more) {
    return "--width " + std::to_string(width) + " --height " + std::to_string(height) + " --first 0 --last " +
           std::to_string(frames - 1) + " --output " + quote("C:\\Exports\\" + name + ".avi") + " " + more;
}

std::string channelOf(const std::string& name) {
    std::string channel = name;
    for (char& c : channel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return channel + ".avi0";
}

std::string client(const std::string& arguments) { return quote(wintest::clientPath()) + " " + arguments; }

// The client for a console event of `kind`: the shipped one takes Ctrl-C as
// Wine delivers it; Ctrl-Break to a process group and a closed console come
// through the test build's hook (testing/programs/hooked_client).
std::string clientFor(const std::string& kind, const std::string& arguments) {
    if (kind == "c") return client(arguments);
    return quote(wintest::testProgramPath("tarnello-client-hooked")) + " " + arguments;
}

// Waits until the process has printed the text; false after timeoutMs.
bool waitForText(wintest::ChildProcess& process, const std::string& text, int timeoutMs = pollMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (process.output().find(text) != std::string::npos) return true;
        Sleep(20);
    }
    return false;
}

// What the independent readers found in a pull's stream and WAV file: the
// frames and samples ffprobe counts in the stream, the samples soxi counts
// in the WAV file, and the decoded pictures and samples.
struct ReadBack {
    int64_t streamFrames = -1;
    int64_t streamAudioFrames = -1;  // audio packets: one per video frame
    int64_t wavSamples = -1;
    std::vector<unsigned char> pictures;     // the stream's video, decoded by ffmpeg
    std::vector<unsigned char> streamAudio;  // the stream's audio, decoded by ffmpeg
    std::vector<unsigned char> wavAudio;     // the WAV file's samples, read by sox
    std::string text;

    ReadBack(const std::string& dir, const std::string& stream, const std::string& wav) {
        const std::string s = shellWord(unixPath(stream));
        const std::string w = shellWord(unixPath(wav));
        wintest::UnixScript script(
            dir, "read",
            "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of compact=p=0:nk=1 " + s +
                "\necho wav $(soxi -s " + w + ")\nffmpeg -v error -y -i " + s +
                " -map 0:v -f rawvideo pictures.raw -map 0:a -f s16le stream_audio.raw\nsox " + w +
                " -t raw wav_audio.raw\n");
        if (!script.wait(pollMs)) return;
        text = script.output();
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("video|", 0) == 0) streamFrames = std::atoll(line.c_str() + 6);
            if (line.rfind("audio|", 0) == 0) streamAudioFrames = std::atoll(line.c_str() + 6);
            if (line.rfind("wav ", 0) == 0) wavSamples = std::atoll(line.c_str() + 4);
        }
        pictures = wintest::readBytes(dir + "\\pictures.raw");
        streamAudio = wintest::readBytes(dir + "\\stream_audio.raw");
        wavAudio = wintest::readBytes(dir + "\\wav_audio.raw");
    }
};

// The synthetic timeline's audio of frames 0..frames-1 (16-bit stereo).
std::vector<unsigned char> expectedAudio(int32_t frames) {
    std::vector<unsigned char> bytes;
    for (int32_t s = 0; s < frames * samplesPerFrame; ++s) {
        for (int32_t b = 0; b < 4; ++b) bytes.push_back(synthetic::sampleByte(s, 16, 2, b));
    }
    return bytes;
}

// Every reader found exactly the first `frames` frames and their audio.
void expectFramesRead(const ReadBack& read, int32_t frames, const std::string& what) {
    EXPECT_EQ(read.streamFrames, frames) << what << "\n" << read.text;
    EXPECT_EQ(read.streamAudioFrames, frames) << what << "\n" << read.text;
    EXPECT_EQ(read.wavSamples, int64_t{frames} * samplesPerFrame) << what << "\n" << read.text;
    EXPECT_TRUE(read.pictures == wintest::expectedVideo(0, frames, width, height))
        << what << ": " << read.pictures.size() << " bytes";
    const std::vector<unsigned char> audio = expectedAudio(frames);
    EXPECT_TRUE(read.streamAudio == audio) << what << ": " << read.streamAudio.size() << " bytes";
    EXPECT_TRUE(read.wavAudio == audio) << what << ": " << read.wavAudio.size() << " bytes";
}

std::string pullInto(const std::string& channel, const std::string& dir, const std::string& stream = "pull.nut") {
    return "pull " + channel + " --stream " + quote(dir + "\\" + stream) + " --wav " + quote(dir + "\\pull.wav");
}

TEST(ClientWait, FrameThatTakesHalfAMinuteToRenderIsWaitedFor) {
    const std::string name = "WaitSlowFrame";
    const int32_t frames = 2;
    wintest::ServingHost served(name, settings, hostOptions(name, frames, "--frame-delay 30000"));
    wintest::ChildProcess pull(client(pullInto(channelOf(name), served.dir())));
    ASSERT_TRUE(pull.wait(pollMs + 60000)) << pull.output();
    const std::string out = pull.output();
    EXPECT_EQ(pull.exitCode(), 0) << out;
    // The once-a-second form of the progress line says what it waits for.
    EXPECT_NE(out.find("pull: frame 0 of 2, waiting 20 s for the editor to render it\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pull: frame 1 of 2, waiting 20 s for the editor to render it\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pull: done, 2 frames and 3840 samples"), std::string::npos) << out;
    EXPECT_EQ(out.find("cannot find the process"), std::string::npos) << out;
    served.finish();
    expectFramesRead(ReadBack(served.dir(), served.dir() + "\\pull.nut", served.dir() + "\\pull.wav"), frames,
                     "slow frames");
}

TEST(ClientWait, EditorKilledWhileAFrameRendersEndsThePullWithItsOutputsFinished) {
    const std::string name = "WaitKilledHost";
    const int32_t frames = 20;
    const int32_t renderedBefore = 8;
    wintest::ServingHost served(name, settings,
                                hostOptions(name, frames, "--pause-at video:" + std::to_string(renderedBefore)), true);
    wintest::ChildProcess pull(client(pullInto(channelOf(name), served.dir())));
    // The client waits for frame 8, which the host is "rendering".
    ASSERT_TRUE(waitForText(pull, "pull: frame 8 of 20, waiting 1 s for the editor to render it\n")) << pull.output();
    const DWORD killedAt = GetTickCount();
    served.process().kill();
    ASSERT_TRUE(pull.wait(30000)) << pull.output();
    const DWORD noticedMs = GetTickCount() - killedAt;
    const std::string out = pull.output();
    EXPECT_EQ(pull.exitCode(), 9) << out;
    EXPECT_NE(out.find("tarnello-client: the editor serving channel \"waitkilledhost.avi0\" has ended: its process "
                       "exited without closing the channel"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("pull: stopped after 8 frames and 15360 samples"), std::string::npos) << out;
    EXPECT_EQ(out.find("no reply"), std::string::npos) << out;
    std::printf("the client ended %lu ms after the host was killed\n", static_cast<unsigned long>(noticedMs));
    expectFramesRead(ReadBack(served.dir(), served.dir() + "\\pull.nut", served.dir() + "\\pull.wav"), renderedBefore,
                     "host killed");
}

TEST(ClientWait, ClientStartedBeforeTheExportWaitsForItsChannel) {
    const std::string name = "WaitEarlyClient";
    const int32_t frames = 12;
    const std::string dir = wintest::scratchDir(name + "Pull");
    wintest::ChildProcess pull(client(pullInto(channelOf(name), dir)));
    // The line goes on with the channels that other exports serve meanwhile.
    ASSERT_TRUE(waitForText(pull,
                            "tarnello-client: waiting for the channel \"waitearlyclient.avi0\" to appear "
                            "until the export starts (Ctrl-C stops)"))
        << pull.output();
    // Longer than any connect time-out the client ever had by default.
    Sleep(15000);
    ASSERT_FALSE(pull.wait(0)) << pull.output();
    wintest::ServingHost served(name, settings, hostOptions(name, frames, ""));
    ASSERT_TRUE(pull.wait(pollMs)) << pull.output();
    EXPECT_EQ(pull.exitCode(), 0) << pull.output();
    EXPECT_NE(pull.output().find("pull: done, 12 frames and 23040 samples"), std::string::npos) << pull.output();
    served.finish();
    expectFramesRead(ReadBack(dir, dir + "\\pull.nut", dir + "\\pull.wav"), frames, "early client");
}

TEST(ClientWait, UserStopWhileWaitingForTheChannelEndsWithEight) {
    const std::string dir = wintest::scratchDir("WaitStopUnserved");
    wintest::LaunchedClient launched("WaitStopUnserved", "c",
                                     client("pull waitstopunserved.avi0 --wav " + quote(dir + "\\a.wav")));
    wintest::ChildProcess& pull = launched.process();
    ASSERT_TRUE(waitForText(pull, "waiting for the channel \"waitstopunserved.avi0\" to appear")) << pull.output();
    ASSERT_TRUE(launched.go());
    ASSERT_TRUE(pull.wait(30000)) << pull.output();
    EXPECT_EQ(pull.exitCode(), 8) << pull.output();
    EXPECT_NE(pull.output().find("tarnello-client: stopped by the user while waiting for the channel "
                                 "\"waitstopunserved.avi0\" to appear\n"),
              std::string::npos)
        << pull.output();
}

// Ctrl-C through GenerateConsoleCtrlEvent from a launcher that started the
// client in a process group of its own. Wine delivers no Ctrl-Break to a
// process group and has no console window to close, so for those the
// launcher signals the hook of the client's test build, which runs the handler with the
// console's event.
TEST(ClientWait, UserStopFinishesEveryOutput) {
    struct Case {
        const char* name;
        const char* kind;
        const char* launcherSays;
        const char* stream;
    };
    const Case cases[] = {
        {"WaitCtrlC", "c", "ctrl-launcher: Ctrl-C delivered", "pull.nut"},
        {"WaitCtrlBreak", "break", "ctrl-launcher: ", "pull.nut"},
        {"WaitConsoleClosed", "close", "ctrl-launcher: console close: signalled the test hook", "pull.nut"},
        {"WaitCtrlCMatroska", "c", "ctrl-launcher: Ctrl-C delivered", "pull.mkv"},
    };
    const int32_t frames = 15;
    const int32_t pulledBefore = 6;
    for (const Case& c : cases) {
        wintest::ServingHost served(
            c.name, settings, hostOptions(c.name, frames, "--pause-at video:" + std::to_string(pulledBefore)), true);
        wintest::LaunchedClient launched(c.name, c.kind,
                                         clientFor(c.kind, pullInto(channelOf(c.name), served.dir(), c.stream)));
        wintest::ChildProcess& pull = launched.process();
        ASSERT_TRUE(waitForText(pull, "pull: frame 6 of 15, waiting 1 s for the editor to render it\n"))
            << c.name << "\n"
            << pull.output();
        ASSERT_TRUE(launched.go()) << c.name;
        ASSERT_TRUE(pull.wait(30000)) << c.name << "\n" << pull.output();
        const std::string out = pull.output();
        EXPECT_EQ(pull.exitCode(), 8) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.launcherSays), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find("pull: stopped by the user after 6 frames and 11520 samples"), std::string::npos)
            << c.name << "\n"
            << out;
        served.process().writeInput("\n");
        served.finish();
        expectFramesRead(ReadBack(served.dir(), served.dir() + "\\" + c.stream, served.dir() + "\\pull.wav"),
                         pulledBefore, c.name);
    }
}

}  // namespace
