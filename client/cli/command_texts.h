// What each command of tarnello-client.exe is for, as its --help and the
// top-level help say, and what it needs beyond its NAME when an option it
// requires is missing.
#pragma once

#include "client/commands/client_options.h"

// What each command is for, and what it needs beyond its NAME when the
// library reports a required option missing.
struct CommandText {
    Command command;
    const char* name;
    const char* summary;
    const char* needs;
};
inline constexpr CommandText commandTexts[] = {
    {Command::info, "info", "stream information, one \"key value\" line per field", ""},
    {Command::list, "list",
     "every export being served now, one line each: its channel name, picture, frame count, audio, and the\n"
     "last frame and audio frame read as its status window shows them",
     ""},
    {Command::frames, "frames", "one line per frame: frame N rowBytes R frameBytes B payload OK|MISMATCH",
     "frames needs --all, --list or --random"},
    {Command::audio, "audio",
     "K requests of C samples (\"frame\": one frame's worth), the first at F, each next one S\n"
     "further on (default S = C); one line per request: audio first F count C bytes N payload OK|MISMATCH",
     "audio needs --first and --count"},
    {Command::request, "request", "one raw request; prints the reply header (and the payload text when errorFlag is 1)",
     "request needs --type"},
    {Command::pull, "pull",
     "the whole segment in order, frame by frame with its audio: one Matroska (or NUT) stream with\n"
     "the video (BGRA, or YUV with --pix-fmt) and the audio (PCM), which ffmpeg, ffprobe, ffplay and\n"
     "mpv read with no input options; raw video (BGRA rows of width*4 bytes, top row first as served,\n"
     "or the planes of --pix-fmt); a WAV file;\n"
     "progress (and for raw video the matching ffmpeg input options) on stderr",
     "pull needs --video or --wav (or --stream, both tracks in one)"},
    {Command::verify, "verify",
     "every frame and all audio, checked against the stand-in host's synthetic timeline;\n"
     "progress on stderr",
     ""},
    {Command::encode, "encode",
     "one command from the served export to a finished file (.mp4, .mkv, .mov): ffmpeg started by the\n"
     "client with the codec, colour and container options; --workers for every core",
     "encode needs an OUTPUT file (.mp4, .mkv or .mov)"},
};
