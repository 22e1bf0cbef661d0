// Calling convention of the host interface: the entry point and every host
// callback use the C convention of 32-bit Windows (caller cleans the stack).
#pragma once

#if defined(_WIN32)
#define TARNELLO_CALL __cdecl
#else
#define TARNELLO_CALL
#endif
