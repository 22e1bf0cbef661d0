// What the client's standard output is, for the refusal to write a binary
// stream onto a screen. Main thread only.
#pragma once

// True when standard output is a terminal: a console (a Windows console, or
// under Wine a Unix terminal, which Wine makes one), or another character
// device but NUL, which takes any bytes.
bool standardOutputIsTerminal();
