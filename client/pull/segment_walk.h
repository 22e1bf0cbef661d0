// The commands that walk a whole segment in order, frame by frame with the
// frame's audio: pull (raw video and a WAV file) and verify (against the
// synthetic timeline). Progress goes to stderr.
#pragma once

#include "client/channel/client_session.h"

int pull(ClientSession& session);
int verify(ClientSession& session);
