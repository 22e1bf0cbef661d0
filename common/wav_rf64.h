// The sizes of a WAV file past 4 GiB. A RIFF/WAVE file's two size fields are
// 32-bit, so a file whose RIFF size (its length minus 8) no longer fits is
// turned into RF64 (EBU Tech 3306) when it is finished: "RF64" instead of
// "RIFF", a "ds64" chunk with the 64-bit sizes right after "WAVE", and both
// 32-bit sizes at 0xFFFFFFFF. Every shorter file keeps the canonical 44-byte
// header. Used by the plug-in's WavWriter and the reference client; one
// thread per file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/wav_header.h"

constexpr std::size_t rf64HeaderBytes = 80;  // RIFF header, WAVE, ds64 (8 + 28), fmt (24), data header
constexpr std::size_t rf64ExtraBytes = rf64HeaderBytes - wavHeaderBytes;

// True when a file of the canonical layout with this RIFF size (36 + the
// bytes after the header) can no longer describe itself.
inline bool wavNeedsRf64(uint64_t riffBytes) { return riffBytes > wavSizeFieldLimit; }

// The RF64 header for a file whose canonical 44-byte header is `canonical`
// (its fmt chunk is taken over) and whose data chunk holds dataBytes, with
// bodyBytes after the header in all (the data and any pad byte).
std::array<unsigned char, rf64HeaderBytes> rf64Header(const unsigned char* canonical, uint64_t dataBytes,
                                                      uint64_t bodyBytes);

// Turns a finished file of the canonical layout, open for reading and
// writing, into RF64: the bytes after its header move 36 bytes on, from the
// end backwards, and the RF64 header takes their place. The file first grows
// by those 36 bytes, so a full disk fails before anything has moved. False
// when any file operation fails; the file's position is then undefined.
bool convertToRf64(std::FILE* file, uint64_t dataBytes, uint64_t bodyBytes);
