// tarnello-client.exe: the reference client of the frameserving channel.
// Run it with --help for the commands, COMMAND --help for their options.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/cli/client_commands.h"
#include "client/cli/client_options.h"
#include "client/channel/console_text.h"
#include "client/channel/stop_request.h"

int main(int argc, char** argv) {
    // Lines end in LF alone, so that scripts on either side of Wine read
    // them alike; pull writes raw video to stdout, which must be binary anyway.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args(argv + 1, argv + argc);
    ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.ok) {
        printText(stderr, "tarnello-client: %s\n(tarnello-client.exe --help shows the commands)\n",
                  parsed.error.c_str());
        return exitUsage;
    }
    if (parsed.options.command == Command::help) {
        std::fputs(parsed.text.c_str(), stdout);
        return exitOk;
    }
    stopRequest::install();
    const int code = runCommand(parsed.options);
    stopRequest::outputsFinished();
    return code;
}
