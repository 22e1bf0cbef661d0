// Whether the plug-in serves with "Random acces" on, told by a request
// that costs nothing with it off: the frame before the segment's first.
// With random access off the plug-in answers a frame before the last one
// read (that it does not keep) with a filler of 0x0A bytes, renders
// nothing and moves nothing; with it on it asks the editor for that frame
// and hands on its picture. Main thread.
#pragma once

#include "client/channel/client_session.h"

// exitOk and `on` set, or the exit code of a failed exchange.
int probeRandomAccess(ClientSession& session, bool& on);
