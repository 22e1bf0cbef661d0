#include "client/cli/run_client.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/base/exit_codes.h"
#include "client/base/console_text.h"
#include "client/base/stop_request.h"
#include "client/cli/command_line.h"
#include "client/commands/client_commands.h"
#include "client/encode/encode_command.h"

int runClient(int argc, char** argv) {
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
    const int code = parsed.options.command == Command::encode ? runEncode(parsed.options) : runCommand(parsed.options);
    stopRequest::outputsFinished();
    return code;
}
