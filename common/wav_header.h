// The canonical 44-byte PCM WAV header (RIFF, "fmt " of 16 bytes, "data"),
// made in one place for the plug-in's WAV file and the client's. A size
// that does not fit its 32-bit field holds 0xFFFFFFFF; past 4 GiB a file
// becomes RF64 (common/wav_rf64.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t wavHeaderBytes = 44;
constexpr uint64_t wavSizeFieldLimit = 0xFFFFFFFFu;

// What a 32-bit size field holds for size bytes: the size while it fits,
// else 0xFFFFFFFF, which readers take as "to the end of the file" (ffmpeg
// does; sox stops there), the best a file that could not become RF64 can say.
uint32_t wavSizeField(uint64_t size);

// The header of a file whose RIFF chunk counts riffBytes (the file less its
// first 8 bytes) and whose data chunk counts dataBytes, as a writer that
// counts what reached the file has them.
std::array<unsigned char, wavHeaderBytes> wavHeaderCounted(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                                                           uint64_t riffBytes, uint64_t dataBytes);

// The header for dataBytes bytes of PCM audio. A RIFF chunk has an even
// length, so an odd data size counts one pad byte in the RIFF size. A growing
// file has no pad byte yet (padded false): its RIFF size counts only what is
// there.
std::array<unsigned char, wavHeaderBytes> wavHeader(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                                                    uint64_t dataBytes, bool padded = true);
