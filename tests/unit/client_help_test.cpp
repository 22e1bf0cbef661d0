// The client's help: --help fits one screen (about 40 lines of at most 100
// columns) with each command on one line of its own, the testing commands
// apart, the colour advice at most once and a pointer to the pages; every
// COMMAND --help stays within 100 columns, and pull's usage line shows the
// encoder after --.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/cli/client_help.h"
#include "client/cli/command_line.h"

namespace {

const std::string sourceDir = TARNELLO_SOURCE_DIR;

// The line feed that ends the text adds no empty line at the end, so the number of lines is what a
// reader sees on the screen. Empty lines inside the text are kept, and commandLines needs them to
// find the end of a list.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string firstWord(const std::string& line) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return std::string();
    // When the word runs to the end of the line, find gives npos; the length is then far too large
    // and substr cuts it to the rest of the line.
    return line.substr(start, line.find(' ', start) - start);
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

std::string helpOf(const std::vector<std::string>& args) {
    const ParsedCommandLine parsed = parseCommandLine(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, Command::help);
    return parsed.text;
}

// The lines of the help's command lists: two blanks, the command, its words.
struct ListedCommand {
    std::string name;
    // The index into the lines given to commandLines, from 0, so that it can be compared with the
    // index of the testing heading.
    size_t line;
};
std::vector<ListedCommand> commandLines(const std::vector<std::string>& lines) {
    std::vector<ListedCommand> found;
    bool inList = false;
    // "commands:" opens the list and an empty line closes it. The testing heading is not indented,
    // so it is passed over, but it has to follow without an empty line or the commands below it
    // would not be found. A wrapped line indented by two blanks would count as one more command.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) inList = false;
        if (lines[i] == "commands:") inList = true;
        if (inList && startsWith(lines[i], "  ")) found.push_back({firstWord(lines[i]), i});
    }
    return found;
}

TEST(ClientHelp, TheTopHelpFitsOneScreen) {
    const std::string help = helpOf({"--help"});
    EXPECT_EQ(helpOf({"help"}), help);
    EXPECT_EQ(helpOf({"/?"}), help);
    const std::vector<std::string> lines = linesOf(help);
    EXPECT_GE(lines.size(), 20u) << help;
    EXPECT_LE(lines.size(), 45u) << help;
    size_t colourLines = 0;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), helpWidth) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
        for (const char* colourWord : {"colour", "color", "bt709", "bt601", "smpte170m"}) {
            if (line.find(colourWord) != std::string::npos) {
                colourLines++;
                // A line counts once however many colour words it holds.
                break;
            }
        }
    }
    EXPECT_LE(colourLines, 1u) << help;

    // Each command on one line, named once; the testing commands below a
    // heading of their own.
    const std::vector<ListedCommand> listed = commandLines(lines);
    size_t testingHeading = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (startsWith(lines[i], "for testing")) testingHeading = i;
    }
    ASSERT_GT(testingHeading, 0u) << help;
    const struct {
        const char* name;
        bool forTesting;
    } commands[] = {{"info", false},  {"list", false},  {"pull", false}, {"encode", false},
                    {"verify", true}, {"frames", true}, {"audio", true}, {"request", true}};
    for (const auto& command : commands) {
        size_t count = 0;
        for (const ListedCommand& c : listed) {
            if (c.name != command.name) continue;
            count++;
            EXPECT_EQ(c.line > testingHeading, command.forTesting) << command.name << "\n" << help;
            // Its words follow on the same line.
            EXPECT_GT(lines[c.line].size(), 2 + c.name.size() + 10) << lines[c.line];
        }
        EXPECT_EQ(count, 1u) << command.name << "\n" << help;
    }
    // Each expected name was found once, so an equal total leaves no room for a command that this
    // table does not know.
    EXPECT_EQ(listed.size(), std::size(commands)) << help;

    // Examples, and the pages that say the rest (which exist).
    size_t examples = 0;
    for (const std::string& line : lines) examples += startsWith(line, "  tarnello-client.exe ") ? 1 : 0;
    EXPECT_GE(examples, 2u) << help;
    EXPECT_LE(examples, 4u) << help;
    for (const char* page : {"docs/client.md", "docs/feeding-an-encoder.md"}) {
        EXPECT_NE(help.find(page), std::string::npos) << page << "\n" << help;
        EXPECT_TRUE(std::ifstream(sourceDir + "/" + page).good()) << page;
    }
}

TEST(ClientHelp, EveryCommandsHelpFitsTheWidth) {
    const std::vector<std::string> top = linesOf(helpOf({"--help"}));
    // The names come from the top help itself, so a command added there is checked here without a
    // change to this test.
    for (const ListedCommand& command : commandLines(top)) {
        const ParsedCommandLine parsed = parseCommandLine({command.name, "--help"});
        ASSERT_TRUE(parsed.ok) << command.name << ": " << parsed.error;
        const std::vector<std::string> lines = linesOf(parsed.text);
        EXPECT_GE(lines.size(), 4u) << command.name << "\n" << parsed.text;
        for (const std::string& line : lines) EXPECT_LE(line.size(), helpWidth) << command.name << ": " << line;
        // A command's help is its own, not the top one.
        EXPECT_NE(parsed.text.find("Usage: tarnello-client.exe " + command.name + " [OPTIONS]"), std::string::npos)
            << parsed.text;
    }
}

TEST(ClientHelp, PullsUsageLineShowsTheEncoderAfterTheDashes) {
    for (const char* command : {"info", "list", "frames", "audio", "request", "pull", "verify"}) {
        std::string usage;
        for (const std::string& line : linesOf(helpOf({command, "--help"}))) {
            if (startsWith(line, "Usage:")) usage = line;
        }
        const bool encoder = std::string(command) == "pull";
        // One comparison covers both sides: pull has to show the encoder, and the other commands
        // here must not.
        EXPECT_EQ(usage.find("-- ENCODER") != std::string::npos, encoder) << usage;
        if (encoder) {
            EXPECT_EQ(usage, "Usage: tarnello-client.exe pull [OPTIONS] NAME [-- ENCODER ARGS...]");
        }
    }
    // The top help's usage shows it too.
    EXPECT_NE(helpOf({"--help"}).find("[-- ENCODER ARGS...]"), std::string::npos);
}

TEST(ClientHelp, WrappingKeepsBreaksIndentsAndUnbreakableBlanks) {
    const struct {
        const char* text;
        // The width is the longest line allowed, reached but not passed: "  line wraps" has
        // exactly 12 columns. At width 9 "one two" takes 7, and " three" would make 13, so it
        // moves down. Wrapped lines repeat the indent of the first. The character \1 prints as a
        // blank but never breaks, which keeps "2 bad" together. A word longer than the width
        // stands uncut on a line of its own.
        size_t width;
        const char* expected;
    } cases[] = {
        {"one two three four", 9, "one two\nthree\nfour"},
        {"one two three four\n", 9, "one two\nthree\nfour\n"},
        {"short\n\nlines stay\n", 20, "short\n\nlines stay\n"},
        {"  an indented line wraps", 12, "  an\n  indented\n  line wraps"},
        {"a 1\1ok, 2\1bad", 7, "a 1 ok,\n2 bad"},
        {"a verylongword b", 5, "a\nverylongword\nb"},
        {"", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapped(c.text, c.width), c.expected) << c.text;
}

}  // namespace
