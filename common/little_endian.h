// Little-endian fields of the files we write (the WAV and RF64 headers):
// the value's bytes, lowest first, at `at`.
#pragma once

#include <cstdint>

inline void putLittle16(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void putLittle32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void putLittle64(unsigned char* at, uint64_t value) {
    putLittle32(at, static_cast<uint32_t>(value));
    putLittle32(at + 4, static_cast<uint32_t>(value >> 32));
}
