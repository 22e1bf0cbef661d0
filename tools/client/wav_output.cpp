#include "wav_output.h"

#include <cstring>

#include "output/wav_rf64.h"

namespace {

void put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put16(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

std::array<unsigned char, wavHeaderBytes> wavHeader(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                                                    uint64_t dataBytes) {
    std::array<unsigned char, wavHeaderBytes> h{};
    const uint32_t blockAlign = static_cast<uint32_t>(channels * (bitsPerSample / 8));
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], wavSizeField(36 + dataBytes + (dataBytes & 1u)));
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], static_cast<uint32_t>(channels));
    put32(&h[24], static_cast<uint32_t>(sampleRate));
    put32(&h[28], static_cast<uint32_t>(sampleRate) * blockAlign);
    put16(&h[32], blockAlign);
    put16(&h[34], static_cast<uint32_t>(bitsPerSample));
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], wavSizeField(dataBytes));
    return h;
}

WavOutput::~WavOutput() { close(); }

bool WavOutput::open(const std::string& path, int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    close();
    // Read back as well as written: a file past 4 GiB is rewritten as RF64.
    file_ = std::fopen(path.c_str(), "w+b");
    if (file_ == nullptr) return false;
    sampleRate_ = sampleRate;
    channels_ = channels;
    bits_ = bitsPerSample;
    dataBytes_ = 0;
    failed_ = false;
    auto header = wavHeader(sampleRate_, channels_, bits_, 0);
    failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
    return !failed_;
}

bool WavOutput::write(const unsigned char* data, size_t bytes) {
    if (file_ == nullptr || failed_) return false;
    if (std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
    dataBytes_ += bytes;
    return !failed_;
}

bool WavOutput::close() {
    if (file_ == nullptr) return true;
    bool ok = !failed_;
    if ((dataBytes_ & 1u) != 0) ok = std::fputc(0, file_) != EOF && ok;
    auto header = wavHeader(sampleRate_, channels_, bits_, dataBytes_);
    ok = std::fseek(file_, 0, SEEK_SET) == 0 && ok;
    ok = std::fwrite(header.data(), 1, header.size(), file_) == header.size() && ok;
    const uint64_t body = dataBytes_ + (dataBytes_ & 1u);
    if (ok && wavNeedsRf64(36 + body)) ok = convertToRf64(file_, dataBytes_, body);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}
