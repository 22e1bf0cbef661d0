// What a pull writes, as the command line asked: the outputs' paths, the
// stream's container, the pictures' pixel format and colour, and the
// encoder that takes the output going to "-".
#pragma once

#include <string>
#include <vector>

#include "client/picture/pixel_format.h"

// The container of --stream: automatic takes it from the stream's name.
enum class StreamContainer { automatic, matroska, nut };

struct OutputOptions {
    std::string videoPath;  // "-" is standard output
    std::string wavPath;
    std::string streamPath;  // pull: one stream with video and audio; "-" is standard output
    StreamContainer container = StreamContainer::automatic;  // pull: --container
    bool overwrite = false;  // -y: output files that exist are written over (default: kept, exit 1)
    // pull: the pictures' pixel format in --stream and --video, and for YUV
    // its matrix (automatic: by the picture's height) and range.
    PixelFormat pixelFormat = PixelFormat::bgra;
    ColourMatrix matrix = ColourMatrix::automatic;
    ColourRange range = ColourRange::limited;
    // pull: the encoder's command line after "--", started with its standard
    // input on the output that goes to "-"; empty: none.
    std::vector<std::string> encoder;
};

// The container --stream writes: the one --container names; else NUT for a
// file whose name ends in ".nut" (in any case), Matroska for any other and
// for standard output.
StreamContainer streamContainerOf(const OutputOptions& options);
// The words --container takes, in the order of StreamContainer's values after automatic.
std::vector<std::string> containerNames();

// The output files of these options that are not standard output ("-").
std::vector<std::string> outputFiles(const OutputOptions& options);
