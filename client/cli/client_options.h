// The reference client's command line: the commands, their options and the
// exit codes, parsed with CLI11. Parsing is pure (no I/O), so the native unit
// tests reach it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/encode/encode_options.h"
#include "client/picture/pixel_format.h"

// Exit codes of tarnello-client.exe; tests and scripts rely on them.
enum ExitCode : int {
    exitOk = 0,
    exitMismatch = 1,   // data differs from the synthetic timeline (or cannot be written)
    exitNoChannel = 2,  // no channel of that name appeared within --connect-timeout
    exitGone = 3,       // the plug-in closed the channel ("GONE")
    exitTimedOut = 4,   // no reply (or the mutex stayed taken) within --reply-timeout
    exitUsage = 5,
    exitBadReply = 6,        // the server's reply (or block) is not valid: a field fails its check
    exitFiller = 7,          // a filler frame came back: the export was already read past it
    exitStopped = 8,         // stopped by the user (Ctrl-C, Ctrl-Break, the console closed)
    exitServerEnded = 9,     // the process serving the channel ended (the editor is gone)
    exitEncoder = 10,        // the encoder after "--" cannot be started (not found, not a Windows program)
    exitEncoderFailed = 11,  // encode: the encoder failed, or its file failed the check
};

// What each exit code means, in the words --help prints; docs/client.md's
// table says the same (a unit test compares them).
struct ExitCodeText {
    ExitCode code;
    const char* name;  // a short name, for messages about the table
    const char* text;  // the help's words
};
inline constexpr ExitCodeText exitCodeTexts[] = {
    {exitOk, "ok", "ok"},
    {exitMismatch, "mismatch", "data mismatch (or an output file that cannot be written, or exists without -y)"},
    {exitNoChannel, "no channel", "no such channel (or only part of its named objects)"},
    {exitGone, "gone", "channel \"GONE\""},
    {exitTimedOut, "timed out", "reply timed out"},
    {exitUsage, "usage", "usage error"},
    {exitBadReply, "bad reply",
     "the server's reply is not valid (a field out of range, at odds with the reply's other fields or the "
     "section's size, or an unknown protocol version; one line on stderr names the field; outputs hold what "
     "came before it)"},
    {exitFiller, "filler",
     "a filler frame came back, or audio as the silence of audio the plug-in had passed (the export was already "
     "read past it; see --allow-filler)"},
    {exitStopped, "stopped", "stopped by the user (Ctrl-C, Ctrl-Break, console closed)"},
    {exitServerEnded, "server ended", "the editor serving the channel has ended"},
    {exitEncoder, "encoder", "the encoder after -- cannot be started (not found, or not a Windows program)"},
    {exitEncoderFailed, "encoder failed", "the encoder failed (exited with an error, or its file failed the check)"},
};
// The help's paragraph on them is exitCodesHelp() (client_help.h).

enum class Command { help, info, list, frames, audio, request, pull, verify, encode };
// The container of --stream: automatic takes it from the stream's name.
enum class StreamContainer { automatic, matroska, nut };
enum class FrameSelection { none, all, list, random };

struct ClientOptions {
    Command command = Command::help;
    std::string channel;
    // Below 0 (the default): until the user stops the client; 0: one look.
    int32_t connectTimeoutMs = -1;
    // Below 0 (the default): as long as the serving process lives (a minute
    // where it cannot be found); 0: no limit; else at most this long.
    int32_t replyTimeoutMs = -1;
    // The host's frame number of the segment's frame 0 (frames carry it).
    int32_t firstFrame = 0;
    // The export's first frame, where audio sample 0 lies; defaults to
    // firstFrame, which is right for an export served as one segment.
    int32_t exportFirst = 0;
    bool exportFirstGiven = false;

    FrameSelection selection = FrameSelection::none;
    std::vector<int32_t> frameList;
    int32_t randomCount = 0;
    uint32_t seed = 1;
    bool verify = false;
    std::string videoPath;  // "-" is standard output
    std::string wavPath;
    std::string streamPath;  // pull: one stream with video and audio; "-" is standard output
    StreamContainer container = StreamContainer::automatic;  // pull: --container
    bool allowFiller = false;  // pull, frames: pass the plug-in's filler frames on instead of stopping
    bool overwrite = false;    // -y: output files that exist are written over (default: kept, exit 1)
    // pull: the pictures' pixel format in --stream and --video, and for YUV
    // its matrix (automatic: by the picture's height) and range.
    PixelFormat pixelFormat = PixelFormat::bgra;
    ColourMatrix matrix = ColourMatrix::automatic;
    ColourRange range = ColourRange::limited;
    // pull: the encoder's command line after "--", started with its standard
    // input on the output that goes to "-"; empty: none.
    std::vector<std::string> encoder;
    // pull --frames A-B: only these frames of the segment (framesLast < 0: all).
    int32_t framesFirst = 0;
    int32_t framesLast = -1;
    // encode: its file and workers; its encoder options are `encoder`.
    EncodeOptions encode;

    int32_t audioFirst = 0;
    int32_t audioCount = 0;
    bool countIsFrame = false;  // --count frame: one frame's worth of samples
    int32_t step = 0;
    bool stepGiven = false;
    int32_t times = 1;

    int32_t requestType = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    bool clearError = false;  // request: clear errorFlag before sending
};

struct ParsedCommandLine {
    ClientOptions options;
    bool ok = true;
    std::string error;  // what was wrong, for the usage message
    std::string text;   // Command::help: the help or version text to print
};

// args are the words after the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The container --stream writes: the one --container names; else NUT for a
// file whose name ends in ".nut" (in any case), Matroska for any other and
// for standard output.
StreamContainer streamContainerOf(const ClientOptions& options);
// The words --container takes, in the order of StreamContainer's values after automatic.
std::vector<std::string> containerNames();

// The output files of these options that are not standard output ("-").
std::vector<std::string> outputFiles(const ClientOptions& options);
