// tarnello-client.exe encode NAME OUTPUT: the served export into a
// finished file. Returns the exit code.
#pragma once

#include "client/commands/client_options.h"

int runEncode(const ClientOptions& options);
