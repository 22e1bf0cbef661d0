// The exported video and audio format, taken from the host's compile record,
// and the unit conversions between seconds, frames, samples and bytes (the
// channel's own sample counts are in common/wire_arithmetic.h).
//
// Owned by whoever builds it (planning, audio server, benchmark), filled once
// by initFromRecord and unchanged afterwards. Integer arithmetic is signed
// 32-bit with truncating division unless a conversion says otherwise.
#pragma once

#include <cstdint>

#include "common/wire_arithmetic.h"
#include "host_api/host_records.h"

struct ExportFormat {
    int32_t channels = 0;
    int32_t audioRate = 0;
    int32_t audioBlockBytes = 0;  // largest host audio block + 512
    int32_t bitsPerSample = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool videoEnabled = false;
    bool audioEnabled = false;
    const CompileRecord* record = nullptr;  // not owned; outlives the format
    int32_t blockAlign = 0;                 // bytes of one sample over all channels
    int32_t timebaseRate = 0;
    int32_t timebaseScale = 0;

    // Fills every field; asks the host's getMaxAudioBlockSize once.
    void initFromRecord(const HostCallbacks& host, const CompileRecord& compile);

    int32_t bytesToSamples(int32_t bytes) const;
    int32_t samplesToBytes(int32_t samples) const;
    int32_t framesToSamples(int32_t frames) const;
    int32_t samplesToMilliseconds(int32_t samples) const;
    int32_t rowBytes() const;
    int32_t frameBytes() const;
    long double frameRate() const;
    int32_t secondsToFrames(int32_t seconds) const;
};
