// The commands of tarnello-client.exe on top of a ChannelClient: each one
// connects, runs its exchanges, prints its lines on stdout (progress and
// failures on stderr) and returns the exit code.
#pragma once

#include "client/cli/client_options.h"

int runCommand(const ClientOptions& options);
