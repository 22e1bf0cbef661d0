// Writes a PCM RIFF/WAVE file incrementally: the 44-byte header at create,
// sample bytes as they arrive, the two size fields patched at finalize. While
// the file grows, its header is brought up to date every second of audio (or
// 4 MiB, common/wav_size_updates.h), after the samples it counts went to the
// operating system, so a killed process leaves a valid file.
// The sizes are counted in 64 bits; a field that no longer fits holds
// 0xFFFFFFFF, and a file past 4 GiB becomes RF64 at finalize (common/wav_rf64.h).
// Results: 0 success, 3 a file operation failed, 4 a bad argument or a
// writer not open for writing. One writer per compile, host thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/wav_size_updates.h"

struct WavWriter {
    WavWriter();
    ~WavWriter();  // a writer left open by a failed finalize makes one last attempt
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    int32_t create(const char* path, uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels);
    int32_t append(const void* bytes, int32_t byteCount);
    int32_t finalize();
    bool isOpen() const { return isWriting != 0; }
    // The 44-byte header with the sizes counted so far, as it goes to the file.
    std::array<unsigned char, 44> headerBytes() const;

    // The header's fields as they stand; its bytes are made by
    // common/wav_header.h from these and the two counts below.
#pragma pack(push, 1)
    struct RiffHeader {
        char tag[4];
        uint32_t riffSize;
    };
    struct FmtChunk {
        char tag[4];
        uint32_t size;
        uint16_t formatTag;
        uint16_t channels;
        uint32_t sampleRate;
        uint32_t byteRate;
        uint16_t blockAlign;
        uint16_t bitsPerSample;
    };
    struct DataHeader {
        char tag[4];
        uint32_t dataSize;
    };
#pragma pack(pop)

    RiffHeader riff;
    int32_t isWriting = 0;
    std::FILE* file = nullptr;
    FmtChunk fmt;
    DataHeader data;
    int32_t dataChunkOffset = 0;
    uint64_t riffBytes = 0;  // what riffSize counts, without its 32-bit bound
    uint64_t dataBytes = 0;  // what dataSize counts, likewise
    std::string path;        // reopened to turn a file past 4 GiB into RF64
    WavSizeUpdates sizeUpdates;
    bool positionLost = false;  // a header update could not return to the end

private:
    void countRiff(uint64_t bytes);
    void updateSizes();
    int32_t finishLongFile();
};
