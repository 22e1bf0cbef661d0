/*
 * Builds the client's help as strings and prints nothing. The top-level help joins literals laid
 * out by hand with paragraphs that are re-wrapped, and the exit code paragraph is generated from
 * exitCodeTexts on each call. The paragraphs for a command's own help are plain constants. Nothing
 * here changes shared state, so the functions can be called in any order.
 */
#include "client/cli/client_help.h"

#include <algorithm>

#include "client/base/exit_codes.h"

namespace {

// topHelp() adds this, usage, commands, examples and pages without wrapping, so their line breaks
// are final and each line has to fit helpWidth as typed.
const char intro[] =
    "tarnello-client.exe reads an export the plug-in serves, by its channel NAME (the output file's\n"
    "name and segment number, e.g. clip.avi0), and hands it to an encoder.\n";

const char usage[] =
    "usage: tarnello-client.exe COMMAND [NAME] [OPTIONS] [-- ENCODER ARGS...]\n"
    "       tarnello-client.exe COMMAND --help      the options of one command\n";

// One line a command; the testing commands apart.
const char commands[] =
    "commands:\n"
    "  info    the stream information, one \"key value\" line per field\n"
    "  list    every export being served now, one line each\n"
    "  pull    the whole segment in order: one stream, raw video, a WAV file, or an encoder after --\n"
    "  encode  the served export into a finished .mp4, .mkv or .mov, on every core with --workers\n"
    "for testing the plug-in with the stand-in host:\n"
    "  verify  every frame and all audio, checked against the stand-in host's synthetic timeline\n"
    "  frames  the frames asked for, one line each (OK or MISMATCH against the timeline)\n"
    "  audio   ranges of samples, one line a request (OK or MISMATCH against the timeline)\n"
    "  request one raw request; prints the reply header\n";

const char examples[] =
    "examples (under Wine, put \"wine\" in front):\n"
    "  tarnello-client.exe encode clip.avi0 clip.mp4 --workers auto\n"
    "  tarnello-client.exe pull clip.avi0 --stream - --pix-fmt yuv420p -- ffmpeg -i - clip.mp4\n"
    "  tarnello-client.exe pull clip.avi0 --stream clip.mkv\n"
    "the stream is Matroska, which carries the colour; for NUT and raw video pull prints the options\n"
    "the encoder needs.\n";

// One paragraph with a single line break, at its end: the breaks between the literals are not in
// the text, and topHelp() wraps it.
const char waiting[] =
    "waiting: for the channel to appear until stopped (--connect-timeout MS: at most MS, 0 looks "
    "once), for each reply as long as the editor that serves the channel runs (--reply-timeout MS: at "
    "most MS, 0 waits with no limit). Ctrl-C ends a pull cleanly: the WAV file's sizes are written, the "
    "stream ends after its last whole frame, and the client exits with 8.\n";

const char names[] =
    "names: NAME is what the status window shows, with or without IPCSource(\"...\") around it, A to Z "
    "in either case; where no channel has that name, the client names the channels served now.\n";

const char pages[] =
    "more: docs/client.md (every command and option, pixel formats, exit codes, waits, names) and\n"
    "docs/feeding-an-encoder.md (recipes for encoders and players, shells, the progress line).\n";

}  // namespace

// The header's extern declaration gives this const array external linkage; without that include it
// would be local to this file.
const char commandHelpFooter[] = "exit codes, how the client waits and the names it takes: tarnello-client.exe --help";

// The option line starts with two blanks, which wrapped() keeps as its indent.
const char pullHelpText[] =
    "pixel formats: pull --pix-fmt bgra (the default) hands the editor's 8-bit RGB on exactly; yuv420p, "
    "nv12 and yuv422p are converted in the client, BT.709 from 720 lines up and BT.601 below, limited "
    "range (--matrix, --range choose), chroma sited as MPEG-2 and H.264 have it. A Matroska stream "
    "(the default) carries the colour, so encoders and players need no colour option; NUT and raw video "
    "carry none: tag the encode to match, for BT.709 limited range\n"
    "  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv\n"
    "for BT.601 smpte170m in place of each bt709 (primaries bt470bg at 576 lines), for --range full "
    "-color_range pc (pull prints the options that match).\n"
    "\n"
    "the encoder: everything after -- is its command line, started with its standard input on the "
    "output that goes to - (--stream - or --video -); the pull exits with the encoder's code when it "
    "went to its end, with its own when it stopped early. Recipes: docs/feeding-an-encoder.md\n";

const char pullUsageTail[] = " [-- ENCODER ARGS...]";

// Fills lines greedily. With width 7, "  ab cd ef" gives "  ab cd" (4 + 1 + 2 = 7 still fits) and
// then "  ef", as 7 + 1 + 2 is over.
std::string wrapped(const std::string& text, size_t width) {
    std::string out;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string source = text.substr(lineStart, lineEnd - lineStart);
        const size_t first = source.find_first_not_of(' ');
        // An empty or all-blank line has no first word: it gets no indent and comes out as an
        // empty line.
        const std::string indent(first == std::string::npos ? 0 : first, ' ');
        std::string line = indent;
        size_t at = indent.size();
        while (at < source.size()) {
            size_t end = source.find(' ', at);
            if (end == std::string::npos) end = source.size();
            const std::string word = source.substr(at, end - at);
            // The first test keeps a word longer than width from leaving an empty line before it;
            // such a word stands alone and overruns the width.
            if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
                out += line + "\n";
                line = indent;
            }
            // Runs of blanks yield empty words, which are skipped, so blanks between words shrink
            // to one.
            if (!word.empty()) line += (line.size() > indent.size() ? " " : "") + word;
            at = end + 1;
        }
        out += line + "\n";
        lineStart = lineEnd + 1;
    }
    // Each line was given a line break above; the last one goes again if text did not end in one.
    if (!text.empty() && text.back() != '\n') out.pop_back();
    // Only after wrapping, so that '\1' counted as one column but was never a place to break.
    std::replace(out.begin(), out.end(), '\1', ' ');
    return out;
}

std::string exitCodesHelp() {
    // A code stays on the line of its first word.
    std::string paragraph = "exit codes:";
    for (const ExitCodeText& t : exitCodeTexts) {
        // Codes above exitEncoder (10) wait for the second loop, so 11 is named after the sentence
        // on the encoder's own code.
        if (t.code > exitEncoder) continue;
        // Only exitOk goes without a comma, which reads right while it is the table's first entry:
        // "exit codes: 0 ok, 1 data mismatch".
        paragraph += (t.code == exitOk ? " " : ", ") + std::to_string(t.code) + "\1" + t.text;
    }
    paragraph += "; with an encoder after --, the encoder's code when the pull went to its end";
    // The codes of encode alone.
    for (const ExitCodeText& t : exitCodeTexts) {
        if (t.code > exitEncoder) paragraph += " and, for encode, " + std::to_string(t.code) + "\1" + t.text;
    }
    // The paragraph has no line break at its end, so wrapped() returns none and it is added here.
    return wrapped(paragraph, 90) + "\n";
}

std::string topHelp() {
    const size_t width = helpWidth - 4;
    // waiting and names keep their own final line break through wrapped(); the "\n" added after a
    // part makes the empty line between sections.
    return std::string(intro) + "\n" + usage + "\n" + commands + "\n" + examples + "\n" + wrapped(waiting, width) +
           wrapped(names, width) + "\n" + exitCodesHelp() + "\n" + pages;
}
