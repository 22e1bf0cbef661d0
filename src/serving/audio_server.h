// Answers the client's audio requests from a sliding window of the last 26
// host audio blocks, and (with WAV saving on) writes the served export's
// audio into the WAV file as video frames are served. One server per
// compile call, built by the serve loop; host thread only.
#pragma once

#include <cstdint>

#include "output/diag_log.h"
#include "shell/host_records.h"

struct AudioServerState;

class AudioServer {
public:
    AudioServer(const HostCallbacks& host, const CompileRecord& record, DiagLog& log);
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    // Writes count samples from the absolute sample first into payload, which
    // holds payloadBytes bytes; never writes past it. Returns 0.
    int32_t serveSamples(int32_t first, int32_t count, unsigned char* payload, int32_t payloadBytes);
    // After each video request while WAV saving is on: appends the audio of
    // every frame up to this one to the WAV file.
    void catchUpWav(int32_t frame);
    int32_t lastBlockRead() const;

private:
    AudioServerState* state_;
};
