#include "client/channel/channel_name.h"

#include <algorithm>
#include <utility>

namespace {

const char commandWord[] = "ipcsource(";

bool startsWithWordIgnoringCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != word[i]) return false;
    }
    return true;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The argument of IPCSource(...), its quotes taken off; false for other text.
bool commandArgument(const std::string& line, std::string& name) {
    const std::string text = trimmed(line);
    const size_t open = sizeof commandWord - 1;
    if (!startsWithWordIgnoringCase(text, commandWord) || text.size() <= open || text.back() != ')') return false;
    std::string inside = text.substr(open, text.size() - open - 1);
    if (inside.size() >= 2 && inside.front() == '"' && inside.back() == '"')
        inside = inside.substr(1, inside.size() - 2);
    if (inside.empty()) return false;
    name = inside;
    return true;
}

// The name with blanks left out and A to Z lowered: how near two names are
// is judged on what a user would not notice typing.
std::string folded(const std::string& name) {
    std::string text;
    for (char c : name) {
        if (c == ' ' || c == '\t') continue;
        text += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return text;
}

// Optimal string alignment distance: insertions, deletions, changes and
// swaps of two neighbours, each one edit.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// Near enough to suggest: two edits, or one for names of up to four characters,
// where two edits would make almost anything near.
constexpr size_t nearEdits = 2;
constexpr size_t shortName = 4;

}  // namespace

std::vector<std::string> nearMatches(const std::string& typed, const std::vector<std::string>& served) {
    const std::string wanted = folded(typed);
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const std::string& name : served) {
        const std::string candidate = folded(name);
        if (candidate.empty() || wanted.empty()) continue;
        // The segment's digit left out counts as the nearest of all.
        const bool digitLeftOut = candidate.size() == wanted.size() + 1 &&
                                  candidate.compare(0, wanted.size(), wanted) == 0 && candidate.back() >= '0' &&
                                  candidate.back() <= '9';
        const size_t distance = digitLeftOut ? 0 : editDistance(wanted, candidate);
        const size_t limit = std::min(wanted.size(), candidate.size()) <= shortName ? 1 : nearEdits;
        if (distance <= limit && name != typed) ranked.emplace_back(distance, name);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const std::pair<size_t, std::string>& a, const std::pair<size_t, std::string>& b) {
                         return a.first < b.first;
                     });
    std::vector<std::string> names;
    for (const auto& entry : ranked) names.push_back(entry.second);
    return names;
}

std::string channelNameOf(const std::string& typed) {
    std::string name = typed;
    std::string inside;
    if (commandArgument(typed, inside)) name = inside;
    // Bytes outside A to Z are kept as they are, as the plug-in keeps them.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return name;
}

std::string channelOfCommandLine(const std::string& line) {
    const std::string prefix = "IPCSource(\"";
    if (line.size() <= prefix.size() + 2 || line.compare(0, prefix.size(), prefix) != 0) return std::string();
    if (line.compare(line.size() - 2, 2, "\")") != 0) return std::string();
    return line.substr(prefix.size(), line.size() - prefix.size() - 2);
}

std::string channelList(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}
