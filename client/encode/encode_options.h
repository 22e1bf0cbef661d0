// What the encode command is asked to do beyond the channel: the finished
// file, the encoder program, the number of workers and the chunks' length.
// The encoder's own options (after "--") are ClientOptions::encoder.
#pragma once

#include <cstdint>
#include <string>

struct EncodeOptions {
    std::string output;             // the finished file; its extension names the container
    std::string ffmpeg = "ffmpeg";  // the encoder program: a path, or a name looked up on the PATH
    int32_t workers = 1;            // 0: auto (from the processors and the encoder)
    double chunkSeconds = 0;        // 0: chosen from the length and the workers
    bool quiet = false;             // no progress line
    bool resume = false;            // finish the chunks of an earlier encode of the same export
};
