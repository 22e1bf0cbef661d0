// A user's stop: Ctrl-C, Ctrl-Break or the console window closing. The
// console's handler thread sets one event, which every wait of the client
// also waits on; the command then finishes its outputs and ends with its own
// exit code. Closing the console ends the process as soon as the handler
// returns, so for that event the handler waits (up to the few seconds the
// system allows) until the command says its outputs are finished.
#pragma once

#include <windows.h>

namespace stopRequest {

// Installs the handler (once, from main). Ctrl-C is taken even when the
// client was started in a process group of its own, where the system
// starts it ignored.
void install();
// Manual-reset: signalled once the user asked to stop; nullptr before install().
HANDLE event();
bool requested();
// The command has finished its outputs (or has none): a closing console may
// end the process now.
void outputsFinished();

// The handler's own work, as the console calls it.
BOOL WINAPI onConsoleEvent(DWORD kind);

}  // namespace stopRequest
