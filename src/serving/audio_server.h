// Answers the client's audio requests from a sliding window of the last 26
// host audio blocks, and (with WAV saving on) writes the served export's
// audio into the WAV file as video frames are served. One server per
// compile call, built by the serve loop; host thread only.
//
// Sample numbers are absolute: sample 0 is the first sample of the block of
// the export's first frame. Block k is the host's audio of frame k.
#pragma once

#include <cstdint>
#include <memory>

#include "log/diag_log.h"
#include "wav/wav_writer.h"
#include "serving/audio_block_ring.h"
#include "host_api/host_records.h"
#include "host_api/export_format.h"

class AudioServer {
public:
    // Creates the WAV file when WAV saving is on ("Error creating wavfile"
    // when that fails; serving goes on).
    AudioServer(const HostCallbacks& host, const CompileRecord& record, DiagLog& log);
    // Finalizes the WAV file ("Error closing wavfile" when that fails).
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    // Writes count samples from the absolute sample first into payload, which
    // holds payloadBytes bytes; never writes past it. Returns 0. Sample
    // numbers are 64-bit: a long export's audio goes on past 2^31 - 1, and a
    // segment that starts there numbers its samples from its own start.
    int32_t serveSamples(int64_t first, int32_t count, unsigned char* payload, int32_t payloadBytes);
    // After each video request while WAV saving is on: appends the audio of
    // every frame up to this one that the file does not hold yet.
    void catchUpWav(int32_t frame);
    int32_t lastBlockRead() const { return lastBlockRead_; }

    const AudioBlockRing& ring() const { return ring_; }
    const ExportFormat& format() const { return format_; }

private:
    int32_t readBlock(int32_t index, unsigned char* destination, int32_t capacity);
    void slideForward();
    void slideBackward();
    void copySamples(unsigned char* payload, int64_t first, int32_t count);
    bool prepareForwardSlide(int64_t sample);
    void prepareBackwardSlide(int64_t sample);
    void renumberSilentBlock(AudioBlock* block, int64_t skipped, int64_t perBlock);
    int64_t silentBlockSamples() const;
    int32_t storedSamples(int32_t byteCount) const;
    int32_t outOfRangeBytes() const;

    WavWriter wav_;  // first in, last out: closed unless WAV saving was on
    ExportFormat format_;
    const HostCallbacks& host_;
    const CompileRecord& record_;
    DiagLog& log_;
    int32_t lastBlockRead_;
    AudioBlockRing ring_;
    bool saveWav_;
    std::unique_ptr<unsigned char[]> wavBuffer_;
    int32_t wavBufferBytes_ = 0;
    int64_t wavNextBlock_;  // the next block the WAV file takes (64 bits: it may pass the last frame number)
};
