// The encode command's own options on its CLI11 command, and their checks
// once parsed. Pure (no I/O), for the native tests.
#pragma once

#include <string>

#include "client/commands/client_options.h"

namespace CLI {
class App;
}

// Adds OUTPUT, --ffmpeg, --workers, --chunk-seconds, --quiet and --resume.
// workersText takes --workers' word until checkEncodeOptions reads it.
void addEncodeOptions(CLI::App* command, EncodeOptions& options, std::string& workersText);

// "" or what is wrong: OUTPUT's container, --workers' value.
std::string checkEncodeOptions(EncodeOptions& options, const std::string& workersText);

// The paragraph after the encode command's options in its --help.
extern const char encodeHelpText[];
extern const char encodeUsageTail[];
