// Placeholder until the audio window lands: answers every request with
// silence of the requested length.
#include "serving/audio_server.h"

#include <cstring>

struct AudioServerState {
    int32_t lastBlockRead;
};

AudioServer::AudioServer(const HostCallbacks&, const CompileRecord& record, DiagLog&)
    : state_(new AudioServerState{record.firstFrame - 1}) {}

AudioServer::~AudioServer() { delete state_; }

int32_t AudioServer::serveSamples(int32_t, int32_t count, unsigned char* payload, int32_t payloadBytes) {
    int64_t bytes = int64_t{count} * 4;
    if (bytes > payloadBytes) bytes = payloadBytes;
    if (bytes > 0) std::memset(payload, 0, static_cast<size_t>(bytes));
    return 0;
}

void AudioServer::catchUpWav(int32_t) {}

int32_t AudioServer::lastBlockRead() const { return state_->lastBlockRead; }
