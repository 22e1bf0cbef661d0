/*
 * Fills the 44 bytes of a PCM WAV header at fixed offsets, little-endian. wavHeader derives the
 * RIFF size from the data size and passes both to wavHeaderCounted, which puts each through
 * wavSizeField.
 */
#include "common/wav_header.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

uint32_t wavSizeField(uint64_t size) { return static_cast<uint32_t>(std::min(size, wavSizeFieldLimit)); }

std::array<unsigned char, wavHeaderBytes> wavHeaderCounted(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                                                           uint64_t riffBytes, uint64_t dataBytes) {
    std::array<unsigned char, wavHeaderBytes> h{};
    const uint32_t blockAlign = static_cast<uint32_t>(channels * (bitsPerSample / 8));
    std::memcpy(&h[0], "RIFF", 4);
    putLittle32(&h[4], wavSizeField(riffBytes));
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putLittle32(&h[16], 16);
    putLittle16(&h[20], 1);  // PCM
    putLittle16(&h[22], static_cast<uint32_t>(channels));
    putLittle32(&h[24], static_cast<uint32_t>(sampleRate));
    // Bytes per second, formed in unsigned 32 bits: 16-bit stereo at 48000 Hz gives 48000 * 4 =
    // 192000.
    putLittle32(&h[28], static_cast<uint32_t>(sampleRate) * blockAlign);
    putLittle16(&h[32], blockAlign);
    putLittle16(&h[34], static_cast<uint32_t>(bitsPerSample));
    std::memcpy(&h[36], "data", 4);
    putLittle32(&h[40], wavSizeField(dataBytes));
    return h;
}

std::array<unsigned char, wavHeaderBytes> wavHeader(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                                                    uint64_t dataBytes, bool padded) {
    // 36 is the header less its first 8 bytes. With 5 padded data bytes the RIFF size is 36 + 5 +
    // 1 = 42, while the data size stays 5.
    return wavHeaderCounted(sampleRate, channels, bitsPerSample, 36 + dataBytes + (padded ? dataBytes & 1u : 0),
                            dataBytes);
}
