/*
 * Turns the one-step commands of the recipes text into command lines a test can run. A recipe line
 * is split at the first "--" into pull words and encoder words; the modifiers change the encoder
 * words of a copy, so they can be chained. Real paths and the channel are put in only when
 * oneStep() or shellPipe() joins the words again.
 */
#include "support/real_encoder.h"

#include <sstream>

#include "support/test_support.h"
#include "support/unix_script.h"

namespace wintest {

namespace {

// The build names both as Unix paths (scripts/build-win, tests/win/CMakeLists.txt).
const char ffmpegDir[] = TARNELLO_FFMPEG_DIR;
const char sourceDir[] = TARNELLO_SOURCE_DIR;

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::string windowsFfmpeg() {
    if (ffmpegDir[0] == '\0') return {};
    const std::string path = windowsPathOf(std::string(ffmpegDir) + "/ffmpeg.exe");
    // The path is empty when Wine's conversion fails, so that is checked before the file is looked
    // for.
    return !path.empty() && fileExists(path) ? path : std::string();
}

std::string missingEncoderText() {
    return std::string("no ffmpeg.exe in TARNELLO_FFMPEG_DIR (\"") + ffmpegDir +
           "\"): scripts/windows-ffmpeg makes it and scripts/build-win passes its folder to CMake";
}

std::vector<std::string> oneStepRecipes() {
    std::vector<std::string> recipes;
    std::istringstream lines(readText(windowsPathOf(std::string(sourceDir) + "/docs/stream-recipes.txt")));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Commands stand two blanks in; captions and comments at the margin.
        if (line.compare(0, 2, "  ") == 0 && line.find(" -- ffmpeg ") != std::string::npos) {
            recipes.push_back(line.substr(2));
        }
    }
    return recipes;
}

Recipe::Recipe(const std::string& line) : line_(line) {
    bool afterDashes = false;
    for (const std::string& word : wordsOf(line)) {
        // Only the first "--" separates; a later one stays an encoder word. Without any, encoder_
        // stays empty and isOneStep() is false.
        if (!afterDashes && word == "--") {
            afterDashes = true;
        } else {
            (afterDashes ? encoder_ : pull_).push_back(word);
        }
    }
}

std::string Recipe::pixelFormat() const {
    for (size_t i = 0; i + 1 < pull_.size(); ++i) {
        if (pull_[i] == "--pix-fmt") return pull_[i + 1];
    }
    return "bgra";
}

Recipe Recipe::belowHd() const {
    // line_ is copied unchanged, so line() still gives the recipe as read, not the altered words.
    Recipe r = *this;
    for (std::string& word : r.encoder_) {
        // The search resumes at the replacement, which holds no "bt709" itself, so the loop ends.
        for (size_t at = word.find("bt709"); at != std::string::npos; at = word.find("bt709", at)) {
            word.replace(at, 5, "smpte170m");
        }
    }
    return r;
}

Recipe Recipe::withEncoderOptions(const std::vector<std::string>& words) const {
    Recipe r = *this;
    // Position 1 keeps the program first, where commandOf() looks for "ffmpeg".
    if (!r.encoder_.empty()) r.encoder_.insert(r.encoder_.begin() + 1, words.begin(), words.end());
    return r;
}

Recipe Recipe::withOutput(const std::vector<std::string>& words) const {
    Recipe r = *this;
    if (!r.encoder_.empty()) {
        // Just one word is dropped, so the output must be the recipe's last word.
        r.encoder_.pop_back();
        r.encoder_.insert(r.encoder_.end(), words.begin(), words.end());
    }
    return r;
}

std::string Recipe::commandOf(const std::vector<std::string>& words, const std::string& channel, const std::string& dir,
                              const std::string& ffmpeg) const {
    // The recipe's NAME follows "pull"; its files share the NAME's stem
    // ("clip.avi0": clip.mp4, clip.nut), and the encoder's last word is its
    // output (unless a test put a full path there).
    std::string name;
    for (size_t i = 0; i + 1 < pull_.size(); ++i) {
        if (pull_[i] == "pull") name = pull_[i + 1];
    }
    // The dot is part of the stem: "clip.avi0" gives "clip.", which matches clip.mp4 but not
    // clipper.mp4.
    const std::string stem = name.substr(0, name.find('.')) + ".";
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string used = word;
        if (word == "tarnello-client.exe") {
            // This must come before the stem test, since the NAME begins with its own stem and
            // would become a file path.
            used = quote(clientPath());
        } else if (word == name) {
            // The address comparison tells the encoder's words from the pull's, so callers must
            // pass the members themselves, not copies.
            used = channel;
        } else if (&words == &encoder_ && i == 0 && word == "ffmpeg") {
            used = quote(ffmpeg);
        } else if (word.compare(0, stem.size(), stem) == 0 ||
                   (&words == &encoder_ && i + 1 == words.size() && word != "-" &&
                    word.find_first_of(":\\") == std::string::npos)) {
            used = quote(dir + "\\" + word);  // a file of the recipe's, or the encoder's output
        }
        line += (line.empty() ? "" : " ") + used;
    }
    return line;
}

std::string Recipe::oneStep(const std::string& channel, const std::string& dir, const std::string& ffmpeg) const {
    return commandOf(pull_, channel, dir, ffmpeg) + " -- " + commandOf(encoder_, channel, dir, ffmpeg);
}

std::string Recipe::shellPipe(const std::string& channel, const std::string& dir, const std::string& ffmpeg) const {
    return commandOf(pull_, channel, dir, ffmpeg) + " | " + commandOf(encoder_, channel, dir, ffmpeg);
}

}  // namespace wintest
