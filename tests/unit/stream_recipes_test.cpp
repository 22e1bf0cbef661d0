// The stream recipes a user meets first, the same in every place that shows
// them: docs/stream-recipes.txt is their one source; INSTALL.txt (as
// scripts/install-text writes it for the release) holds its text, and the
// README each of its commands as a line of its own, outside the parts that
// scripts/package leaves out. The client's --help, one screen of 100
// columns, points to the page with the recipes instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/cli/command_line.h"

namespace {

const std::string sourceDir = TARNELLO_SOURCE_DIR;

std::vector<std::string> linesOf(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    return linesOf(in);
}

std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// What a command prints on its standard output.
std::string outputOf(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) text.append(block, n);
    pclose(pipe);
    return text;
}

// The recipe lines: captions at the margin, commands two blanks in.
std::vector<std::string> recipes() {
    std::vector<std::string> lines;
    for (const std::string& line : fileLines(sourceDir + "/docs/stream-recipes.txt")) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

bool isCommand(const std::string& line) { return line.compare(0, 2, "  ") == 0; }

// True when `text` holds the recipes as a block, every line with `indent` before it.
bool holdsBlock(const std::string& text, const std::vector<std::string>& lines, const std::string& indent) {
    std::string block;
    for (const std::string& line : lines) block += indent + line + "\n";
    return text.find(block) != std::string::npos;
}

TEST(StreamRecipes, InstallTextAndReadmeShowTheSameRecipes) {
    const std::vector<std::string> lines = recipes();
    ASSERT_GE(lines.size(), 6u);
    // The one-step recipe leads, in each place.
    ASSERT_TRUE(isCommand(lines[4]));
    EXPECT_EQ(lines[4],
              "  tarnello-client.exe pull clip.avi0 --stream - --pix-fmt yuv420p -- ffmpeg -i - -c:v libx264 "
              "-c:a aac clip.mp4");
    // The stream carries the colour: no recipe of it names one.
    for (const std::string& line : lines) {
        for (const char* word : {"-colorspace", "-color_primaries", "-color_trc", "-color_range", "setparams"}) {
            EXPECT_EQ(line.find(word), std::string::npos) << line;
        }
    }

    const std::string help = parseCommandLine({"--help"}).text;
    EXPECT_NE(help.find("docs/feeding-an-encoder.md (recipes"), std::string::npos) << help;

    std::string install = outputOf(shellWord(sourceDir + "/scripts/install-text") + " 1.2.3 COMMIT TOOLCHAIN");
    std::string installLines = install;  // its CR LF ends read as LF
    installLines.erase(std::remove(installLines.begin(), installLines.end(), '\r'), installLines.end());
    EXPECT_TRUE(holdsBlock(installLines, lines, "  ")) << install;
    EXPECT_EQ(install.find("@"), std::string::npos) << install;  // every placeholder filled
    EXPECT_NE(install.find("CM-Tarnello 1.2.3 for 32-bit Windows"), std::string::npos) << install;
    // Windows line ends, every line: an older Notepad shows LF alone as one line.
    size_t lineFeeds = 0;
    for (size_t i = 0; i < install.size(); ++i) {
        if (install[i] != '\n') continue;
        ++lineFeeds;
        EXPECT_TRUE(i > 0 && install[i - 1] == '\r') << "line " << lineFeeds << " ends in LF alone";
        EXPECT_FALSE(i > 1 && install[i - 2] == '\r') << "line " << lineFeeds << " ends in CR CR LF";
    }
    EXPECT_GT(lineFeeds, 10u);
    EXPECT_TRUE(!install.empty() && install.back() == '\n');

    // The README as the package holds it: without its source-only parts.
    std::vector<std::string> shipped;
    bool sourceOnly = false;
    for (const std::string& r : fileLines(sourceDir + "/README.md")) {
        if (r == "<!-- source only -->" || r == "<!-- end source only -->") {
            sourceOnly = r == "<!-- source only -->";
        } else if (!sourceOnly) {
            shipped.push_back(r);
        }
    }
    for (const std::string& line : lines) {
        if (!isCommand(line)) continue;
        const std::string command = line.substr(2);
        bool found = false;
        for (const std::string& r : shipped) found = found || r == command;
        EXPECT_TRUE(found) << "README.md has no line, outside its source-only parts,\n" << command;
    }
}

}  // namespace
