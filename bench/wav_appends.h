// The WAV writers' appends as a side of a comparison: blocks of one frame's
// audio (1920 samples of 48 kHz stereo 16-bit) written by the plug-in's
// WavWriter or the client's WavOutput, each bringing its header up to date
// every second of audio, or by plain fwrite into a file of the same kind,
// which never touches its header. Each file starts afresh past 64 MiB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "interleave.h"
#include "wav/wav_writer.h"
#include "client/outputs/wav_output.h"

class WavAppends : public Side {
public:
    enum class Writer { plugin, client, plainFile };
    WavAppends(Writer writer, const std::string& path);
    ~WavAppends() override;
    bool units(int n) override;
    std::string failure() const override { return failure_; }

private:
    bool open();
    void close();

    Writer writer_;
    std::string path_;
    std::vector<unsigned char> block_;
    std::unique_ptr<WavWriter> plugin_;
    std::unique_ptr<WavOutput> client_;
    std::FILE* plain_ = nullptr;
    uint64_t written_ = 0;
    std::string failure_;
};
