// The encoder users run, in the tests under Wine: the Windows ffmpeg.exe that
// scripts/windows-ffmpeg makes (its folder comes from the build as
// TARNELLO_FFMPEG_DIR), and the one-step recipes of docs/stream-recipes.txt,
// the file that the README, INSTALL.txt and the client's --help show, made
// into command lines of a test. A test takes the recipes from that file, so
// it runs them as users read them, also after they change.
#pragma once

#include <string>
#include <vector>

namespace wintest {

// ffmpeg.exe of TARNELLO_FFMPEG_DIR as a Windows path; empty when it is not
// there (missingEncoderText() then says why).
std::string windowsFfmpeg();
std::string missingEncoderText();

// The commands of docs/stream-recipes.txt that start an encoder after
// "-- ffmpeg", as written (without the two blanks before them).
std::vector<std::string> oneStepRecipes();

// One recipe: the pull up to "--" and the encoder's words after it. The
// recipes quote nothing, so their words are split at blanks.
class Recipe {
public:
    explicit Recipe(const std::string& line);
    const std::string& line() const { return line_; }
    bool isOneStep() const { return !encoder_.empty(); }
    // --pix-fmt's value; the default, "bgra", when the recipe gives none.
    std::string pixelFormat() const;
    // The encoder's last word: the file it writes.
    std::string outputName() const { return encoder_.empty() ? std::string() : encoder_.back(); }

    // For pictures below 720 lines, which the client converts with BT.601:
    // as the recipes' caption says, smpte170m in place of each bt709.
    Recipe belowHd() const;
    // The same with words put in right after the encoder's program.
    Recipe withEncoderOptions(const std::vector<std::string>& words) const;
    // The same with the encoder's output replaced by these words.
    Recipe withOutput(const std::vector<std::string>& words) const;

    // The recipe as this test runs it: the client's path for
    // tarnello-client.exe, the channel for the recipe's NAME, ffmpeg for
    // the encoder program "ffmpeg", and each of the recipe's files (clip.mp4,
    // and the encoder's output whatever its name) in dir. The one-step form: the client's command line.
    std::string oneStep(const std::string& channel, const std::string& dir, const std::string& ffmpeg) const;
    // The same pull and encoder as the pipe of a shell, "PULL | ENCODER", the
    // command line after shell-pipe.exe (testing/programs/shell_pipe).
    std::string shellPipe(const std::string& channel, const std::string& dir, const std::string& ffmpeg) const;

private:
    std::string commandOf(const std::vector<std::string>& words, const std::string& channel, const std::string& dir,
                          const std::string& ffmpeg) const;

    std::string line_;
    std::vector<std::string> pull_;     // up to "--"
    std::vector<std::string> encoder_;  // after "--"
};

}  // namespace wintest
