// The client's exit codes are written once, in exitCodeTexts: --help prints
// them from there, and the client page's table (docs/client.md, "Exit
// codes") must list the same codes, each row holding the table's words in
// their order (the page may say more around them).
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/cli/client_help.h"
#include "client/base/exit_codes.h"
#include "client/cli/command_line.h"

namespace {

const std::string sourceDir = TARNELLO_SOURCE_DIR;

// The words of a text: letters, digits, and the hyphens and apostrophes
// inside them ("plug-in", "server's"); markup and punctuation fall away.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const bool inside = (c == '-' || c == '\'') && !word.empty() && i + 1 < text.size() &&
                            std::isalnum(static_cast<unsigned char>(text[i + 1]));
        if (std::isalnum(static_cast<unsigned char>(c)) || inside) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

bool holdsInOrder(const std::vector<std::string>& words, const std::vector<std::string>& wanted) {
    size_t next = 0;
    for (const std::string& w : words) {
        if (next < wanted.size() && w == wanted[next]) next++;
    }
    return next == wanted.size();
}

// The rows "| code | meaning |" of the page's "## Exit codes" table.
std::map<int, std::string> pageTable() {
    std::ifstream in(sourceDir + "/docs/client.md");
    std::map<int, std::string> rows;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("## ", 0) == 0) inSection = line == "## Exit codes";
        if (!inSection || line.size() < 2 || line[0] != '|' || !std::isdigit(static_cast<unsigned char>(line[2]))) {
            continue;
        }
        const size_t bar = line.find('|', 1);
        const size_t end = line.rfind('|');
        EXPECT_NE(bar, end) << line;
        const int code = std::stoi(line.substr(1, bar - 1));
        EXPECT_EQ(rows.count(code), 0u) << "code " << code << " listed twice";
        rows[code] = line.substr(bar + 1, end - bar - 1);
    }
    return rows;
}

TEST(ClientExitCodes, TheTableCountsUpFromZero) {
    int expected = 0;
    for (const ExitCodeText& t : exitCodeTexts) EXPECT_EQ(t.code, expected++) << t.name;
    EXPECT_EQ(expected, 12);
}

TEST(ClientExitCodes, TheClientPageListsTheSameCodesInTheSameWords) {
    const std::map<int, std::string> page = pageTable();
    ASSERT_FALSE(page.empty()) << "no exit-code table in docs/client.md";
    EXPECT_EQ(page.size(), std::size(exitCodeTexts));
    for (const ExitCodeText& t : exitCodeTexts) {
        const auto row = page.find(t.code);
        ASSERT_NE(row, page.end()) << "docs/client.md lists no code " << t.code << " (" << t.name << ")";
        EXPECT_TRUE(holdsInOrder(wordsOf(row->second), wordsOf(t.text)))
            << "code " << t.code << " (" << t.name << "): the page says \"" << row->second << "\", without the words \""
            << t.text << "\"";
    }
}

TEST(ClientExitCodes, TheHelpPrintsEachCodeWithItsWords) {
    const std::string help = exitCodesHelp();
    const std::string top = parseCommandLine({"--help"}).text;
    EXPECT_NE(top.find(help), std::string::npos) << top;
    EXPECT_EQ(help.rfind("exit codes: 0 ok, 1 data mismatch", 0), 0u) << help;
    size_t start = 0;
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 90u) << help.substr(start, end - start);
    }
    // One line of the help as a run of words: each code with its words, in order.
    std::vector<std::string> wanted;
    for (const ExitCodeText& t : exitCodeTexts) {
        wanted.push_back(std::to_string(t.code));
        for (const std::string& w : wordsOf(t.text)) wanted.push_back(w);
    }
    EXPECT_TRUE(holdsInOrder(wordsOf(help), wanted)) << help;
    std::string paragraph = help;
    for (char& c : paragraph) c = c == '\n' ? ' ' : c;
    EXPECT_NE(paragraph.find("9 the editor serving the channel has ended, 10 the encoder after -- cannot be started "
                             "(not found, or not a Windows program); with an encoder after --, the encoder's code "
                             "when the pull went to its end "),
              std::string::npos)
        << help;
}

}  // namespace
