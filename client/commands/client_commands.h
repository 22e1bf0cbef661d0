// The commands of tarnello-client.exe on top of a ChannelClient: each one
// connects, runs its exchanges, prints its lines on stdout (progress and
// failures on stderr) and returns the exit code.
#pragma once

#include "client/commands/client_options.h"

// Every command but encode (client/encode/encode_command.h).
int runCommand(const ClientOptions& options);
