// The client's exit codes and what each means: every stage returns them,
// and the help prints their words.
#pragma once

// Exit codes of tarnello-client.exe; tests and scripts rely on them.
enum ExitCode : int {
    exitOk = 0,
    exitMismatch = 1,     // data differs from the synthetic timeline
    exitCannotWrite = 1,  // an output cannot be written (or exists without -y): the same code
    exitNoChannel = 2,    // no channel of that name appeared within --connect-timeout
    exitGone = 3,         // the plug-in closed the channel ("GONE")
    exitTimedOut = 4,     // no reply (or the mutex stayed taken) within --reply-timeout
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
// The help's paragraph on them is exitCodesHelp() (client/cli/client_help.h).
