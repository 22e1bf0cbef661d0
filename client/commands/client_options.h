// What the command line asks: the command, and every option the commands,
// the channel and the outputs take. Made by parseCommandLine
// (client/cli/command_line.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/channel/connect_options.h"
#include "client/outputs/output_options.h"

enum class Command { help, info, list, frames, audio, request, pull, verify, encode };
enum class FrameSelection { none, all, list, random };

// What the encode command is asked to do beyond the channel: the finished
// file, the encoder program, the number of workers and the chunks' length.
// The encoder's own options (after "--") are OutputOptions::encoder.
struct EncodeOptions {
    std::string output;             // the finished file; its extension names the container
    std::string ffmpeg = "ffmpeg";  // the encoder program: a path, or a name looked up on the PATH
    int32_t workers = 1;            // 0: auto (from the processors and the encoder)
    double chunkSeconds = 0;        // 0: chosen from the length and the workers
    bool quiet = false;             // no progress line
    bool resume = false;            // finish the chunks of an earlier encode of the same export
};

// Everything the command line gives: what the channel, the outputs and the
// commands take, in one record.
struct ClientOptions : ConnectOptions, OutputOptions {
    Command command = Command::help;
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
    bool allowFiller = false;  // pull, frames: pass the plug-in's filler frames on instead of stopping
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
