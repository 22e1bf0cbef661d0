// The WAV file the client writes from the audio it receives: the canonical
// 44-byte PCM header (RIFF, "fmt " of 16 bytes, "data") and the samples as
// served. The header is written first with sizes 0, brought up to date every
// second of audio (or 4 MiB) after the samples it counts went to the
// operating system, and completed on close: a file cut short by a lost
// channel, or left by a killed client, is still a valid WAV of what came.
// A file past 4 GiB becomes RF64 on close (common/wav_rf64.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "client/outputs/frame_sink.h"
#include "common/wav_header.h"
#include "common/wav_size_updates.h"

class WavOutput : public FrameSink {
public:
    WavOutput() = default;
    ~WavOutput() override;  // closes (and completes) the file
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

    bool open(const std::string& path, int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
    bool write(const unsigned char* data, size_t bytes);
    // Writes the pad byte and the final sizes; false when anything failed.
    bool close();
    // A pull's frames: their audio.
    bool writeFrame(const PulledFrame& frame) override { return write(frame.audio.data(), frame.audio.size()); }
    bool finishOutput() override { return close(); }
    bool isOpen() const { return file_ != nullptr; }
    uint64_t dataBytes() const { return dataBytes_; }
    // The error (errno) of the first failed open, write or close; 0: none.
    int error() const { return error_; }

private:
    // Keeps the error of a call that just failed, the first one only; false.
    bool noteFailure();

    std::FILE* file_ = nullptr;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    int32_t bits_ = 0;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
    int error_ = 0;
    WavSizeUpdates sizeUpdates_;

    void updateSizes();
};
