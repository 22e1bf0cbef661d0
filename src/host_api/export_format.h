// The exported video and audio format, taken from the host's compile record,
// and the unit conversions between seconds, frames, samples and bytes.
//
// Owned by whoever builds it (planning, audio server, benchmark), filled once
// by initFromRecord and unchanged afterwards. Integer arithmetic is signed
// 32-bit with truncating division unless a conversion says otherwise.
#pragma once

#include <cstdint>

#include "host_api/host_records.h"

// Audio samples in a number of frames: frames x audioRate x timebaseScale
// formed as a full 64-bit product, divided by timebaseRate (0 for a rate of
// 0), the low 32 bits of the quotient kept, as the wire's sample counts have
// always been computed. For code that has a record but no ExportFormat.
int32_t samplesInFrames(int32_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale);
// The same count without the 32-bit cut, for sample numbers past 2^31 - 1
// (at 48 kHz the audio of about 12 h 26 min): exact while the product fits
// 64 bits, which it does for any frame count a 32-bit timeline has at any
// real rate; an absurd product is held at the 64-bit bound.
int64_t samplesInFramesWide(int64_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale);
// A count held at the nearest bound of the signed 32-bit fields.
int32_t saturateToInt32(int64_t value);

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
