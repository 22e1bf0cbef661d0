// The README's one-step recipes run for real: the reference client pulls
// the real plug-in's export from the stand-in host and starts the Windows
// ffmpeg.exe that users run (scripts/windows-ffmpeg) on the stream, each
// recipe taken as written from docs/stream-recipes.txt; and the same pull and
// encoder joined by a Windows pipe of a shell (shell-pipe.exe). ffprobe and
// ffmpeg outside Wine read what the encoder wrote: every frame, the size, the
// pixel format and colour tags of the client's conversion, all the sound,
// and for the lossless recipe the served pictures and samples exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/encoded_output.h"
#include "support/piped_pull.h"
#include "support/real_encoder.h"
#include "support/serving_client.h"
#include "support/stream_probe.h"
#include "support/test_support.h"

namespace {

using wintest::Recipe;

// An HD picture, which the recipes as written tag (BT.709), and a small one
// below 720 lines, tagged as the recipes' caption says (BT.601); a few frames
// each at 25 fps with 48 kHz 16-bit stereo sound, the stand-in host's default.
struct Picture {
    const char* name;
    int32_t width, height, frames;
};
const Picture pictures[] = {{"Hd", 1280, 720, 10}, {"Small", 64, 48, 25}};
constexpr int32_t samplesPerFrame = 1920;
constexpr int runMs = 300000;

bool losslessVideo(const std::string& codec) { return codec == "ffv1"; }
bool losslessAudio(const std::string& codec) { return codec == "flac" || codec.compare(0, 4, "pcm_") == 0; }

// What an encode of the picture by the recipe must hold.
void expectEncoded(const std::string& path, const Recipe& recipe, const Picture& p, const std::string& what) {
    SCOPED_TRACE(what + "\n" + recipe.line());
    const wintest::EncodedOutput out(path, true);
    ASSERT_TRUE(out.read) << path;
    EXPECT_EQ(out.said, "");
    EXPECT_EQ(out.video("nb_read_frames"), std::to_string(p.frames)) << out.probe.text;
    EXPECT_EQ(out.video("width"), std::to_string(p.width)) << out.probe.text;
    EXPECT_EQ(out.video("height"), std::to_string(p.height)) << out.probe.text;
    const std::string format = recipe.pixelFormat();
    EXPECT_EQ(out.video("pix_fmt"), format) << out.probe.text;
    if (format != "bgra") {
        // The client's conversion: BT.709 from 720 lines up, BT.601 below, limited range.
        EXPECT_EQ(out.video("color_space"), p.height >= 720 ? "bt709" : "smpte170m") << out.probe.text;
        EXPECT_EQ(out.video("color_range"), "tv") << out.probe.text;
    }
    if (losslessVideo(out.video("codec_name"))) {
        EXPECT_TRUE(out.pictures == wintest::expectedVideo(0, p.frames, p.width, p.height))
            << out.pictures.size() << " bytes of pictures";
    }
    EXPECT_EQ(out.audio("sample_rate"), "48000") << out.probe.text;
    EXPECT_EQ(out.audio("channels"), "2") << out.probe.text;
    const size_t samples = out.sound.size() / 4;
    const size_t served = size_t{samplesPerFrame} * p.frames;
    if (losslessAudio(out.audio("codec_name"))) {
        EXPECT_TRUE(out.sound == wintest::expectedSound(p.frames)) << samples << " samples of " << served;
    } else {
        // A lossy codec's last frame is whole: up to one frame (AAC: 1024 samples) more.
        EXPECT_GE(samples, served);
        EXPECT_LT(samples, served + 2048);
    }
}

// The recipes to run: at least the x264 MP4 (yuv420p) and the lossless one (bgra).
std::vector<Recipe> recipes() {
    std::vector<Recipe> all;
    std::set<std::string> formats;
    for (const std::string& line : wintest::oneStepRecipes()) {
        all.emplace_back(line);
        formats.insert(all.back().pixelFormat());
        EXPECT_EQ(line.find_first_of("\"'"), std::string::npos) << "a recipe that quotes: " << line;
    }
    EXPECT_EQ(formats.count("yuv420p"), 1u) << "no one-step recipe of --pix-fmt yuv420p";
    EXPECT_EQ(formats.count("bgra"), 1u) << "no one-step recipe of bgra";
    return all;
}

// Each recipe on each picture, in a folder of its own: `form` gives the
// command line that runs it.
template <typename Form>
void runEachRecipe(const std::string& test, Form form, const std::string& mustSay = "") {
    const std::string ffmpeg = wintest::windowsFfmpeg();
    ASSERT_FALSE(ffmpeg.empty()) << wintest::missingEncoderText();
    const std::vector<Recipe> all = recipes();
    ASSERT_GE(all.size(), 2u);
    for (const Picture& p : pictures) {
        wintest::StreamExport served(test + p.name, "timeouton=0 random=1",
                                     "--width " + std::to_string(p.width) + " --height " + std::to_string(p.height) +
                                         " --first 0 --last " + std::to_string(p.frames - 1));
        wintest::ChannelClient ready;
        ASSERT_TRUE(ready.connect(served.channel())) << served.host.process().output();
        for (size_t i = 0; i < all.size(); ++i) {
            const Recipe recipe = p.height >= 720 ? all[i] : all[i].belowHd();
            const std::string dir = wintest::scratchDir(test + p.name + std::to_string(i));
            int code = -1;
            const std::string said = wintest::run(form(recipe, served.channel(), dir, ffmpeg), &code, runMs);
            const std::string what = std::string(p.name) + ", recipe " + std::to_string(i);
            EXPECT_EQ(code, 0) << what << "\n" << said;
            EXPECT_NE(said.find(mustSay), std::string::npos) << what << "\n" << said;
            expectEncoded(dir + "\\" + recipe.outputName(), recipe, p, what + "\n" + said);
        }
        served.expectEnd();
    }
}

TEST(RealEncoderRecipes, EachOneStepRecipeAsWritten) {
    runEachRecipe("RecipeOneStep", [](const Recipe& r, const std::string& channel, const std::string& dir,
                                      const std::string& ffmpeg) { return r.oneStep(channel, dir, ffmpeg); });
}

// The shell's pipe gives the encoder's code (0 here), the pull's beside it.
TEST(RealEncoderRecipes, TheSameThroughAShellPipe) {
    runEachRecipe(
        "RecipePiped",
        [](const Recipe& r, const std::string& channel, const std::string& dir, const std::string& ffmpeg) {
            return wintest::quote(wintest::testProgramPath("shell-pipe")) + " " + r.shellPipe(channel, dir, ffmpeg);
        },
        "shell-pipe: exit codes 0 0");
}

}  // namespace
