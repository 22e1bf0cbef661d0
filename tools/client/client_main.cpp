// tarnello-client.exe: the reference client of the frameserving channel.
// See clientUsage (client_options.cpp) or run it with --help.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client_commands.h"
#include "client_options.h"

int main(int argc, char** argv) {
    // Lines end in LF alone, so that scripts on either side of Wine read
    // them alike; pull writes raw video to stdout, which must be binary anyway.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args(argv + 1, argv + argc);
    ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "tarnello-client: %s\n(tarnello-client.exe --help shows the commands)\n",
                     parsed.error.c_str());
        return exitUsage;
    }
    return runCommand(parsed.options);
}
