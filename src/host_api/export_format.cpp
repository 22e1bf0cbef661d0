/*
 * Copies the picture, sound and timebase values of a compile record into one object and converts
 * between their units. initFromRecord has to run first, because the conversions multiply and
 * divide by the fields it fills. Products formed here are widened to 64 bits, then narrowed by
 * saturateToInt32.
 */
#include "host_api/export_format.h"

void ExportFormat::initFromRecord(const HostCallbacks& host, const CompileRecord& compile) {
    channels = compile.stereo != 0 ? 2 : 1;
    audioRate = compile.audioRate;
    int32_t largest = audioServices(host).getMaxAudioBlockSize(compile.hostCookie);
    // Widened before the addition, so a host size close to 2^31 - 1 cannot wrap.
    audioBlockBytes = saturateToInt32(int64_t{largest} + 512);
    bitsPerSample = compile.bitsPerSample;
    width = compile.width;
    height = compile.height;
    // Exactly 1 switches a stream on, whereas stereo counts as set for any non-zero value.
    videoEnabled = compile.videoEnabled == 1;
    audioEnabled = compile.audioEnabled == 1;
    record = &compile;
    blockAlign = channels * (bitsPerSample / 8);
    timebaseRate = compile.timebaseRate;
    timebaseScale = compile.timebaseScale;
}

int32_t ExportFormat::bytesToSamples(int32_t bytes) const { return saturateToInt32(divideOrZero(bytes, blockAlign)); }

int32_t ExportFormat::samplesToBytes(int32_t samples) const { return saturateToInt32(int64_t{samples} * blockAlign); }

int32_t ExportFormat::framesToSamples(int32_t frames) const {
    return samplesInFrames(frames, audioRate, timebaseRate, timebaseScale);
}

// At 44100 Hz the divisor is 441, so 22050 samples give 220500 / 441 = 500 ms.
int32_t ExportFormat::samplesToMilliseconds(int32_t samples) const {
    int32_t perHundredth = audioRate / 100;
    return saturateToInt32(divideOrZero(int64_t{samples} * 10, perHundredth));
}

int32_t ExportFormat::rowBytes() const { return saturateToInt32(int64_t{width} * 4); }

int32_t ExportFormat::frameBytes() const { return saturateToInt32(int64_t{width} * height * 4); }

long double ExportFormat::frameRate() const {
    if (timebaseScale == 0) return 0.0L;
    return static_cast<long double>(timebaseRate) / static_cast<long double>(timebaseScale);
}

int32_t ExportFormat::secondsToFrames(int32_t seconds) const {
    return saturateToInt32(divideOrZero(int64_t{seconds} * timebaseRate, timebaseScale));
}
