// The reference client's command line: the commands and their options,
// parsed with CLI11 into a ClientOptions record, with the checks across
// options. Parsing is pure (no I/O), so the native unit tests reach it.
#pragma once

#include <string>
#include <vector>

#include "client/commands/client_options.h"

struct ParsedCommandLine {
    ClientOptions options;
    bool ok = true;
    std::string error;  // what was wrong, for the usage message
    std::string text;   // Command::help: the help or version text to print
};

// args are the words after the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);
