#include "client/cli/channel_name.h"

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

}  // namespace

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
