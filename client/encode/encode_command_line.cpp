/*
 * Declares the encode command's options on a CLI11 command and turns the parsed words into settled
 * values. The two functions form two steps in a fixed order: addEncodeOptions binds variables,
 * CLI11 fills them during its parse, and checkEncodeOptions then judges the container and the
 * worker count. CLI11 keeps references to the bound variables, so they must outlive the parse.
 */
#include "client/encode/encode_command_line.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

#include "client/encode/encode_words.h"

const char encodeUsageTail[] = " [-- ENCODER-OPTIONS...]";

const char encodeHelpText[] =
    "the file: OUTPUT's extension names the container: .mp4 and .mov get x264 (-crf 18 -preset medium) "
    "and AAC at 192 kb/s, .mkv x264 and FLAC; the pictures go to the encoder as yuv420p, tagged with "
    "the export's colour (BT.709 from 720 lines up, BT.601 below, limited range, chroma sited left). "
    "ENCODER-OPTIONS after -- replace the codec options, e.g. -- -c:v libvpx-vp9 -crf 31 -b:v 0 "
    "-c:a libopus. OUTPUT appears only complete and checked (frames, audio length, start); an OUTPUT "
    "that exists is kept unless -y.\n"
    "\n"
    "workers: --workers N (or auto) splits the export into chunks of whole frames that N encoders make "
    "at once, each from its own connection, and joins them without encoding them again; it needs "
    "\"Random acces\" on in the plug-in's settings. An encode stopped part-way keeps its finished "
    "chunks beside OUTPUT (OUTPUT.parts); the same command with --resume makes only the rest. "
    "More: docs/encode.md\n";

void addEncodeOptions(CLI::App* sub, EncodeOptions& o, std::string& workersText) {
    sub->add_option("OUTPUT", o.output, "the finished file: .mp4, .mkv or .mov")->required()->type_name("");
    sub->add_option("--ffmpeg", o.ffmpeg, "the encoder program (default: ffmpeg on the PATH)")->type_name("PATH");
    // Bound to text rather than to a number because auto is a valid word; the range is checked
    // after the parse, in checkEncodeOptions.
    sub->add_option("--workers", workersText,
                    "encoders at once, each on a chunk of the export: a number from 1 to 64, or auto "
                    "(from the processors and the encoder; default 1)")
        ->type_name("N|auto");
    // The range applies to a length the user gives. The default 0 lies outside it on purpose: it
    // means that the length is chosen.
    sub->add_option("--chunk-seconds", o.chunkSeconds,
                    "the length of each chunk with several workers (default: four chunks a worker, at least 2 s)")
        ->check(CLI::Range(0.04, 86400.0).description("[0.04..86400]"))
        ->type_name("S");
    sub->add_flag("--quiet", o.quiet, "no progress line");
    sub->add_flag("--resume", o.resume,
                  "finish an encode with several workers that was stopped: only the missing chunks are made");
}

std::string checkEncodeOptions(EncodeOptions& o, const std::string& workersText) {
    if (containerOf(o.output) == Container::unknown) {
        return "OUTPUT's extension names the container: .mp4, .mkv or .mov, not " + o.output;
    }
    // Empty means that the option was not given.
    if (workersText.empty()) {
        o.workers = 1;
    } else if (workersText == "auto") {
        o.workers = 0;
    } else {
        char* end = nullptr;
        const long n = std::strtol(workersText.c_str(), &end, 10);
        // No digits leave end at the start, and trailing text leaves it on a character, as the x
        // of "8x" does. A number too large for long is clamped by strtol and so fails the upper
        // bound.
        if (end == workersText.c_str() || *end != 0 || n < 1 || n > 64) {
            return "--workers needs a number from 1 to 64 or auto, not " + workersText;
        }
        o.workers = static_cast<int32_t>(n);
    }
    return "";
}
