// The commands that walk a whole segment in order, frame by frame with the
// frame's audio: pull (one stream, raw video, a WAV file, or an encoder's
// input) and verify (against the synthetic timeline). Progress goes to
// stderr. Each returns the exit code.
#pragma once

#include "client/channel/client_session.h"
#include "client/commands/client_options.h"

int pull(ClientSession& session, const ClientOptions& options);
int verify(ClientSession& session, const ClientOptions& options);
