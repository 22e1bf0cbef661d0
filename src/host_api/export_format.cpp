/*
 * Copies the host's compile record into an ExportFormat and converts between its units.
 * initFromRecord has to run first: on a default format the divisors are zero, so the conversions
 * return 0. Most conversions multiply in 64 bits, divide last and saturate to 32 bits;
 * samplesInFrames instead wraps, and samplesInFramesWide keeps the 64-bit count.
 */
#include "host_api/export_format.h"

#include <limits>

namespace {

// Truncating division that never faults: a zero divisor gives 0 (a format
// without audio or without a timebase has no samples and no frames), and the
// one overflowing quotient, INT64_MIN / -1, wraps as two's complement would.
int64_t divide(int64_t numerator, int64_t denominator) {
    if (denominator == 0) return 0;
    if (denominator == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(numerator));
    return numerator / denominator;
}

}  // namespace

void ExportFormat::initFromRecord(const HostCallbacks& host, const CompileRecord& compile) {
    channels = compile.stereo != 0 ? 2 : 1;
    audioRate = compile.audioRate;
    // Asked even when audio is not exported, so the host's audio table must be reachable for every
    // format built.
    int32_t largest = audioServices(host).getMaxAudioBlockSize(compile.hostCookie);
    audioBlockBytes = saturateToInt32(int64_t{largest} + 512);
    bitsPerSample = compile.bitsPerSample;
    width = compile.width;
    height = compile.height;
    videoEnabled = compile.videoEnabled == 1;
    audioEnabled = compile.audioEnabled == 1;
    record = &compile;
    // Needs channels and bitsPerSample set above. 16-bit stereo gives 2 * (16 / 8) = 4; a depth
    // below 8 gives 0, which bytesToSamples turns into 0 samples.
    blockAlign = channels * (bitsPerSample / 8);
    timebaseRate = compile.timebaseRate;
    timebaseScale = compile.timebaseScale;
}

int32_t ExportFormat::bytesToSamples(int32_t bytes) const { return saturateToInt32(divide(bytes, blockAlign)); }

int32_t ExportFormat::samplesToBytes(int32_t samples) const { return saturateToInt32(int64_t{samples} * blockAlign); }

int32_t samplesInFrames(int32_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale) {
    int64_t product = int64_t{timebaseScale} * int64_t{audioRate};
    // Multiplied unsigned because signed overflow is undefined. Dividing last keeps fractions: at
    // 48000 Hz and 30000/1001, one frame gives 1601 samples but five give 8008, not 5 * 1601 =
    // 8005.
    uint64_t wide = static_cast<uint64_t>(product) * static_cast<uint64_t>(int64_t{frames});
    return static_cast<int32_t>(divide(static_cast<int64_t>(wide), timebaseRate));
}

// Results that do not fit 32 bits are held at the nearest bound rather than
// wrapped, so that an absurd record gives an absurd but ordered value.
int32_t saturateToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t samplesInFramesWide(int64_t frames, int32_t audioRate, int32_t timebaseRate, int32_t timebaseScale) {
    const int64_t perFrame = int64_t{timebaseScale} * int64_t{audioRate};
    int64_t product = 0;
    if (__builtin_mul_overflow(perFrame, frames, &product)) {
        // On overflow product holds only wrapped bits, so the sign comes from the factors. Neither
        // can be zero here, since a zero factor cannot overflow.
        const bool negative = (perFrame < 0) != (frames < 0);
        product = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return divide(product, timebaseRate);
}

int32_t ExportFormat::framesToSamples(int32_t frames) const {
    return samplesInFrames(frames, audioRate, timebaseRate, timebaseScale);
}

int32_t ExportFormat::samplesToMilliseconds(int32_t samples) const {
    // Samples per 10 ms: at 44100 Hz this is 441, and 44100 samples give 441000 / 441 = 1000 ms. A
    // rate below 100 makes it 0, and the result is then 0.
    int32_t perHundredth = audioRate / 100;
    return saturateToInt32(divide(int64_t{samples} * 10, perHundredth));
}

int32_t ExportFormat::rowBytes() const { return saturateToInt32(int64_t{width} * 4); }

int32_t ExportFormat::frameBytes() const { return saturateToInt32(int64_t{width} * height * 4); }

long double ExportFormat::frameRate() const {
    // Floating-point division bypasses divide, so the zero scale is caught here.
    if (timebaseScale == 0) return 0.0L;
    return static_cast<long double>(timebaseRate) / static_cast<long double>(timebaseScale);
}

int32_t ExportFormat::secondsToFrames(int32_t seconds) const {
    return saturateToInt32(divide(int64_t{seconds} * timebaseRate, timebaseScale));
}
