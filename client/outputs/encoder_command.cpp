/*
 * Builds the texts around an encoder started by a pull: its command line, the messages for a
 * program that cannot be used, and the result of the encode. The two line builders differ only in
 * the quoting of each word, quotedWord for a Windows program and shellWord for a Unix shell. The
 * functions keep no state, and the messages name the program by words[0], so the word list must
 * not be empty there.
 */
#include "client/outputs/encoder_command.h"

#include <cctype>

#include "client/base/exit_codes.h"

namespace {

// One word: as it stands when nothing in it needs quotes; else in quotes,
// with each quote escaped and the backslashes before a quote (or before the
// closing quote) doubled.
std::string quotedWord(const std::string& word) {
    // An empty word needs quotes too, or it would vanish from the line and shift the arguments
    // after it.
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: the pairs read back as n, and the odd one
        // escapes the quote. So a\"b is written as "a\\\"b".
        if (c == '"') backslashes = backslashes * 2 + 1;
        // Before any other character the backslashes go out as they were counted, since they are
        // special only ahead of a quote.
        quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// A word for a Unix shell: as it stands when it holds only characters the
// shell takes literally, else in single quotes (a quote inside as '\'').
std::string shellWord(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string("-_./:=,+%@").find(c) == std::string::npos) {
            plain = false;
        }
    }
    if (plain) return word;
    std::string quoted = "'";
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Only text is lowered before comparing, so end must be given in lower case.
bool endsWithNoCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        const char c = text[text.size() - end.size() + i];
        if (std::tolower(static_cast<unsigned char>(c)) != end[i]) return false;
    }
    return true;
}

const char* exitCodeName(int code) {
    for (const ExitCodeText& t : exitCodeTexts) {
        if (t.code == code) return t.name;
    }
    return "unknown";
}

}  // namespace

std::string commandLineOf(const std::vector<std::string>& words) {
    std::string line;
    // Even an empty first word leaves two quotes in line, so line.empty() is true for the first
    // word alone.
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + quotedWord(word);
    return line;
}

std::string shellLineOf(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + shellWord(word);
    return line;
}

bool isWindowsProgram(const std::string& path, const unsigned char* head, size_t bytes) {
    // The size test comes first, so a file shorter than two bytes is judged by its name alone.
    if (bytes >= 2 && head[0] == 'M' && head[1] == 'Z') return true;
    return endsWithNoCase(path, ".bat") || endsWithNoCase(path, ".cmd");
}

std::string notWindowsProgramText(const std::vector<std::string>& words, const std::string& path,
                                  const std::string& pipeStart) {
    return "the encoder " + words[0] + " (" + path +
           ") is not a Windows program (its file does not begin with \"MZ\"): under Wine a program of the system "
           "started by the client reads its own standard input, not the client's pipe, so it would never see the "
           "stream. Give a Windows encoder after --, or pipe the stream into it through the shell: " +
           pipeStart + " | " + shellLineOf(words);
}

std::string cannotStartText(const std::string& program, unsigned long error, const std::string& systemWords) {
    // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND.
    const bool missing = error == 2 || error == 3;
    std::string words = missing ? std::string("not found") : systemWords;
    if (words.empty()) words = "the system refused it";
    std::string text = "cannot start the encoder " + program + ": " + words + " (error " + std::to_string(error) + ")";
    // The search hint helps only a bare name: x264 gets it, bin/x264 and C:x264 do not.
    if (missing && program.find_first_of("\\/:") == std::string::npos) {
        text +=
            "; a name without a folder is looked for, with \".exe\" added, in the client's folder, the current "
            "folder, the system's folders and PATH";
    }
    return text;
}

EncodeEnd encodeEnd(int pullCode, int encoderCode, const std::string& encoder) {
    const std::string exited = "the encoder " + encoder + " exited with code " + std::to_string(encoderCode);
    // A pull that could not write because the encoder went away tells less
    // than the encoder's own code.
    if (pullCode == exitOk || (pullCode == exitCannotWrite && encoderCode != 0)) {
        return {encoderCode, encoderCode != 0 ? exited : std::string()};
    }
    return {pullCode, "exit code " + std::to_string(pullCode) + " (" + exitCodeName(pullCode) +
                          ") is the client's own; " + exited};
}
