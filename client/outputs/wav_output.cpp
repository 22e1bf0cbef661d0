#include "client/outputs/wav_output.h"

#include "client/outputs/output_error.h"

#include "common/wav_rf64.h"

WavOutput::~WavOutput() { close(); }

bool WavOutput::open(const std::string& path, int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    close();
    error_ = 0;
    // Read back as well as written: a file past 4 GiB is rewritten as RF64.
    file_ = std::fopen(path.c_str(), "w+b");
    if (file_ == nullptr) return noteFailure();
    sampleRate_ = sampleRate;
    channels_ = channels;
    bits_ = bitsPerSample;
    dataBytes_ = 0;
    failed_ = false;
    const uint64_t blockAlign = static_cast<uint64_t>(channels) * (bitsPerSample / 8);
    sizeUpdates_.start(static_cast<uint64_t>(sampleRate) * blockAlign, blockAlign);
    auto header = wavHeader(sampleRate_, channels_, bits_, 0);
    // Flushed at once: a client killed before the first samples leaves an
    // empty but valid file.
    failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0;
    return !failed_ || noteFailure();
}

bool WavOutput::noteFailure() {
    if (error_ == 0) error_ = outputErrorNow();
    return false;
}

bool WavOutput::write(const unsigned char* data, size_t bytes) {
    if (file_ == nullptr || failed_) return false;
    // In pieces that end where the header is due, so none is skipped.
    for (size_t left = bytes; left > 0;) {
        const auto piece = static_cast<size_t>(sizeUpdates_.nextPiece(left));
        if (std::fwrite(data, 1, piece, file_) != piece) {
            failed_ = true;
            return noteFailure();
        }
        dataBytes_ += piece;
        data += piece;
        left -= piece;
        if (sizeUpdates_.wrote(piece)) updateSizes();
        if (failed_) return false;
    }
    return true;
}

// A header update (common/wav_size_updates.h) that could not restore the
// position ends the writing.
void WavOutput::updateSizes() {
    const auto header = wavHeader(sampleRate_, channels_, bits_, dataBytes_, false);
    if (!updateWavHeader(file_, header.data(), header.size(), wavHeaderBytes + dataBytes_)) {
        failed_ = true;
        noteFailure();
    }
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
    return ok || noteFailure();
}
