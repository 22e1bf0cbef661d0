// tarnello-client.exe: the reference client of the frameserving channel.
// Run it with --help for the commands, COMMAND --help for their options.
#include "client/cli/run_client.h"

int main(int argc, char** argv) { return runClient(argc, argv); }
