// The stand-in host's synthetic timeline, shared by the host that renders it
// and the client that verifies it.
//
// A frame's pixel (x, y) holds the frame number in its first two bytes, a
// position pattern in the third and 0xFF in the fourth (BGRA). The audio of
// sample s (counted from the export's first frame) holds s itself: 16-bit
// channels carry its low and high halves, 8-bit channels its low two bytes.
#pragma once

#include <cstdint>

namespace synthetic {

// The one colour of a frame the host renders flat (--flat-frame), BGRA
// 0A 0A 0A FF: the plug-in's 0x0A filler but for the opaque alpha a
// rendered picture carries.
constexpr uint32_t flatPixel = 0xFF0A0A0Au;

inline uint8_t patternByte(int32_t x, int32_t y) { return static_cast<uint8_t>(x + 3 * y); }

inline uint32_t pixel(int32_t frame, int32_t x, int32_t y) {
    return (static_cast<uint32_t>(frame) & 0xFFFFu) | (uint32_t{patternByte(x, y)} << 16) | 0xFF000000u;
}

// Byte b of sample s in a stream of the given bits and channels.
inline uint8_t sampleByte(int32_t s, int32_t bitsPerSample, int32_t channels, int32_t b) {
    uint32_t value = static_cast<uint32_t>(s);
    if (bitsPerSample == 16) {
        int32_t channel = channels == 2 ? b / 2 : 0;
        uint32_t half = channel == 0 ? (value & 0xFFFFu) : (value >> 16);
        return static_cast<uint8_t>((b % 2) == 0 ? half : half >> 8);
    }
    return static_cast<uint8_t>(value >> (8 * (b % 2)));
}

// The first sample of block (frame) k of an export that starts at frame
// first: k - first frames of audio, truncated, in 64 bits.
inline int64_t blockStartSample(int64_t k, int32_t first, int32_t audioRate, int32_t rate, int32_t scale) {
    if (rate == 0) return 0;
    return (k - first) * audioRate * scale / rate;
}

}  // namespace synthetic
