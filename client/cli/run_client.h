// The whole client behind main(): the command line parsed, the user's stop
// installed, the command run. Returns the exit code.
#pragma once

int runClient(int argc, char** argv);
