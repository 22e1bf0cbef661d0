// How an encode with the encoder users run ends when something fails: the
// reference client pulls the real plug-in's export from the stand-in host
// into the Windows ffmpeg.exe (scripts/windows-ffmpeg) with the README's
// leading one-step recipe (docs/stream-recipes.txt), and an encoder that
// fails at once, one that is not found, one that cannot write its output,
// "Stop serving" half-way, the editor killed and Ctrl-C each end it with the
// exit code and message the client's pages give, never with 0 for an output
// that lacks frames. What the encoder wrote is read by ffprobe outside Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/encoded_output.h"
#include "support/launched_client.h"
#include "support/real_encoder.h"
#include "support/serving_client.h"
#include "support/stream_probe.h"
#include "support/test_support.h"

namespace {

using wintest::Recipe;

// What the client returns and says for each failure, as docs/client.md
// ("Exit codes") and docs/feeding-an-encoder.md ("Its exit code") describe
// it: the encoder's own code when the encoder failed, the pull's own when the
// pull stopped early. The client's texts and codes are kept in this table
// alone. In a text, {encoder} stands for the encoder's program as the
// command line names it, {code} for its own code, {channel} for the channel.
enum class Failure { badOption, notFound, outputFull, stopServing, editorKilled, ctrlC };
constexpr int encodersOwnCode = -1;  // the code ffmpeg.exe gives when it runs alone the same way
struct Expected {
    Failure failure;
    const char* what;
    int exitCode;
    std::vector<const char*> says;  // lines (or their beginnings) on the client's stderr
};
const Expected expectations[] = {
    {Failure::badOption,
     "an option the encoder does not know",
     encodersOwnCode,
     {"tarnello-client: the encoder {encoder} exited with code {code}"}},
    {Failure::notFound,
     "an encoder that is not found",
     10,
     {"tarnello-client: cannot start the encoder {encoder}: not found (error 2)"}},
    {Failure::outputFull,
     "an encoder whose output cannot be written",
     encodersOwnCode,
     {"tarnello-client: the encoder {encoder} exited with code {code}", "pull: stopped after "}},
    {Failure::stopServing,
     "\"Stop serving\" half-way",
     3,
     {"tarnello-client: channel \"{channel}\" is GONE: the plug-in has stopped serving it"}},
    {Failure::editorKilled,
     "the editor killed half-way",
     9,
     {"tarnello-client: the editor serving channel \"{channel}\" has ended"}},
    {Failure::ctrlC, "Ctrl-C half-way", 8, {"pull: stopped by the user after "}},
};

const Expected& expected(Failure failure) {
    for (const Expected& e : expectations) {
        if (e.failure == failure) return e;
    }
    return expectations[0];
}

std::string filledIn(std::string text, const std::string& encoder, int code, const std::string& channel) {
    const std::pair<std::string, std::string> fills[] = {
        {"{encoder}", encoder}, {"{code}", std::to_string(code)}, {"{channel}", channel}};
    for (const auto& [key, value] : fills) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// The client ended as expected: its code (the encoder's own where the table
// says so), its lines, and never 0.
void expectEnded(Failure failure, int code, int encodersCode, const std::string& said, const std::string& encoder,
                 const std::string& channel) {
    const Expected& e = expected(failure);
    SCOPED_TRACE(e.what);
    EXPECT_NE(code, 0) << said;
    EXPECT_EQ(code, e.exitCode == encodersOwnCode ? encodersCode : e.exitCode) << said;
    for (const char* text : e.says) {
        const std::string line = filledIn(text, encoder, encodersCode, channel);
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
}

// A 160x120 export of 250 frames at 25 fps: its stream (about 9 MB as 4:2:0)
// is much more than the encoder's pipe holds, so a pull whose encoder leaves
// early cannot write to its end.
constexpr int32_t width = 160, height = 120, frames = 250;
constexpr int32_t pausedAt = 12;
constexpr int32_t busyFrames = 1000;  // of 1280x720, for the encoder behind the pull
constexpr int runMs = 300000;

std::string hostOptions(const std::string& more = "") {
    return "--width " + std::to_string(width) + " --height " + std::to_string(height) + " --first 0 --last " +
           std::to_string(frames - 1) + " " + more;
}

// The README's leading recipe, the x264 MP4, for a picture of this height.
Recipe leadingRecipe(int32_t pictureHeight = height) {
    const std::vector<std::string> recipes = wintest::oneStepRecipes();
    EXPECT_FALSE(recipes.empty()) << "no one-step recipe in docs/stream-recipes.txt";
    const Recipe recipe(recipes.empty() ? std::string() : recipes[0]);
    return pictureHeight >= 720 ? recipe : recipe.belowHd();
}

// The encoder's output, read by ffprobe: its video frames (-1: unreadable).
int64_t framesIn(const std::string& path, std::string& report) {
    const wintest::EncodedOutput out(path, false);
    report = out.probe.text + out.said;
    return out.read && out.said.empty() ? std::atoll(out.video("nb_read_frames").c_str()) : -1;
}

bool waitForFile(const std::string& path) {
    for (int waited = 0; waited <= runMs; waited += 20) {
        if (wintest::fileExists(path)) return true;
        Sleep(20);
    }
    return false;
}

// The encoder fails by itself: at once, not found, or when its output
// cannot be written after it has read the start of the stream.
TEST(EncoderFailures, TheEncoderFailsOrIsNotFound) {
    const std::string ffmpeg = wintest::windowsFfmpeg();
    ASSERT_FALSE(ffmpeg.empty()) << wintest::missingEncoderText();
    const Recipe recipe = leadingRecipe();
    ASSERT_TRUE(recipe.isOneStep()) << recipe.line();
    wintest::StreamExport served("EncoderFails", "timeouton=0 random=1", hostOptions());
    wintest::ChannelClient ready;
    ASSERT_TRUE(ready.connect(served.channel())) << served.host.process().output();
    const std::string channel = served.channel();
    const std::string dir = served.host.dir();
    // The stream saved, for ffmpeg.exe alone.
    const std::string saved = dir + "\\saved.nut";
    ASSERT_EQ(wintest::runClient("pull " + channel + " --stream " + wintest::quote(saved) + " --pix-fmt " +
                                 recipe.pixelFormat())
                  .exitCode,
              0);
    // A full target: writes to Wine's Z:\dev\full fail with "disk full".
    const std::string format = recipe.outputName().substr(recipe.outputName().find_last_of('.') + 1);
    const std::vector<std::string> full = {"-y", "-f", format == "mkv" ? "matroska" : format, "Z:\\dev\\full"};

    struct Case {
        Failure failure;
        Recipe recipe;
        std::string encoder;  // the program's path, or a name that is not found
        std::string alone;    // ffmpeg.exe's arguments for the same failure, run alone
    };
    const Case cases[] = {
        {Failure::badOption, recipe.withEncoderOptions({"-no-such-option"}), ffmpeg,
         "-no-such-option -i " + wintest::quote(saved) + " -f null -"},
        // The recipe as written, where no ffmpeg is on the path.
        {Failure::notFound, recipe, "ffmpeg", ""},
        {Failure::outputFull, recipe.withOutput(full), ffmpeg,
         "-i " + wintest::quote(saved) + " -c:v libx264 -c:a aac -y -f " + full[2] + " Z:\\dev\\full"},
    };
    for (const Case& c : cases) {
        const std::string out = dir + "\\" + std::to_string(static_cast<int>(c.failure));
        CreateDirectoryA(out.c_str(), nullptr);
        int code = -1;
        const std::string said = wintest::run(c.recipe.oneStep(channel, out, c.encoder), &code, runMs);
        int alone = -1;
        if (!c.alone.empty()) wintest::run(wintest::quote(ffmpeg) + " -nostdin -v error " + c.alone, &alone, runMs);
        expectEnded(c.failure, code, alone, said, c.encoder, channel);
        EXPECT_FALSE(wintest::fileExists(out + "\\" + recipe.outputName())) << expected(c.failure).what;
    }
    served.expectEnd();
}

// The pull stops half-way: while the host renders frame 12 (the encoder
// waits for the stream), or with Ctrl-C while the encoder is behind the pull
// (a bigger picture at x264's default preset: the client waits to write).
// The encoder gets the stream's clean end (with Ctrl-C the console's event as
// well) and leaves a short file that ffprobe reads; the client's code is the
// pull's.
TEST(EncoderFailures, ThePullStoppedHalfWayGivesThePullsCode) {
    const std::string ffmpeg = wintest::windowsFfmpeg();
    ASSERT_FALSE(ffmpeg.empty()) << wintest::missingEncoderText();
    struct Case {
        Failure failure;
        const char* name;
        bool whileRendering;               // the host pauses at frame 12
        int64_t fewestFrames, mostFrames;  // in the encoder's short file
    };
    const Case cases[] = {
        // Frame 12 comes too when it was rendered before the stop was seen.
        {Failure::stopServing, "EncoderStopped", true, pausedAt, pausedAt + 1},
        {Failure::editorKilled, "EncoderEditorKilled", true, pausedAt, pausedAt},
        // ffmpeg.exe gets the Ctrl-C too and ends its file with the frames it
        // has encoded by then.
        {Failure::ctrlC, "EncoderCtrlC", true, 0, pausedAt},
        {Failure::ctrlC, "EncoderCtrlCBusy", false, 0, busyFrames - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(expected(c.failure).what) + ", " + c.name);
        const std::string options =
            c.whileRendering ? hostOptions("--pause-at video:" + std::to_string(pausedAt))
                             : "--width 1280 --height 720 --first 0 --last " + std::to_string(busyFrames - 1);
        wintest::StreamExport served(c.name, "timeouton=0", options, true);
        const Recipe recipe = leadingRecipe(c.whileRendering ? height : 720);
        const std::string command = recipe.oneStep(served.channel(), served.host.dir(), ffmpeg);
        std::unique_ptr<wintest::LaunchedClient> launched;
        std::unique_ptr<wintest::ChildProcess> plain;
        if (c.failure == Failure::ctrlC) {
            launched = std::make_unique<wintest::LaunchedClient>(c.name, "c", command);
        } else {
            plain = std::make_unique<wintest::ChildProcess>(command);
        }
        wintest::ChildProcess& pull = launched ? launched->process() : *plain;
        if (c.whileRendering) {
            ASSERT_TRUE(served.waitForOutput("host paused at video " + std::to_string(pausedAt), runMs))
                << pull.output();
        }
        // ffmpeg.exe opens its output once it has read the stream's start
        // and set up its own Ctrl-C handler.
        ASSERT_TRUE(waitForFile(served.path(recipe.outputName()))) << pull.output();
        if (c.failure == Failure::stopServing) {
            served.stop();
            served.host.process().writeInput("\n");  // the host renders frame 12; the click is handled after it
        } else if (c.failure == Failure::editorKilled) {
            served.host.process().kill();
        } else {
            ASSERT_TRUE(launched->go());
        }
        ASSERT_TRUE(pull.wait(runMs)) << pull.output();
        expectEnded(c.failure, pull.exitCode(), -1, pull.output(), ffmpeg, served.channel());
        std::string report;
        const int64_t encoded = framesIn(served.path(recipe.outputName()), report);
        EXPECT_GE(encoded, c.fewestFrames) << report << pull.output();
        EXPECT_LE(encoded, c.mostFrames) << report << pull.output();
        if (c.failure == Failure::ctrlC) {
            if (c.whileRendering) served.host.process().writeInput("\n");
            served.expectEnd();
        } else if (c.failure == Failure::stopServing) {
            served.expectEnd(false);
        }
    }
}

// The same stop through a shell's pipe: the pipe's code is the encoder's
// alone, 0 for the short file, while the pull's own is 3 (the README's
// reason for the one-step form).
TEST(EncoderFailures, ThroughAShellPipeAStopGivesTheEncodersZero) {
    const std::string ffmpeg = wintest::windowsFfmpeg();
    ASSERT_FALSE(ffmpeg.empty()) << wintest::missingEncoderText();
    const Recipe recipe = leadingRecipe();
    wintest::StreamExport served("EncoderPipeStopped", "timeouton=0",
                                 hostOptions("--pause-at video:" + std::to_string(pausedAt)), true);
    wintest::ChildProcess pipe(wintest::quote(wintest::testProgramPath("shell-pipe")) + " " +
                               recipe.shellPipe(served.channel(), served.host.dir(), ffmpeg));
    ASSERT_TRUE(served.waitForOutput("host paused at video " + std::to_string(pausedAt), runMs)) << pipe.output();
    served.stop();
    served.host.process().writeInput("\n");
    ASSERT_TRUE(pipe.wait(runMs)) << pipe.output();
    EXPECT_EQ(pipe.exitCode(), 0) << pipe.output();
    EXPECT_NE(
        pipe.output().find("shell-pipe: exit codes " + std::to_string(expected(Failure::stopServing).exitCode) + " 0"),
        std::string::npos)
        << pipe.output();
    std::string report;
    EXPECT_GE(framesIn(served.path(recipe.outputName()), report), pausedAt) << report;
    served.expectEnd(false);
}

}  // namespace
