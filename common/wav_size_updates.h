// When a growing WAV file's header is brought up to date: after every second
// of audio or every 4 MiB, whichever comes first, so that a process killed at
// any moment leaves a valid file whose header counts all it holds but at most
// that much. Updates fall on whole sample frames. Used by the plug-in's
// WavWriter and the reference client's WavOutput; one thread per file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint64_t wavSizeUpdateMaxBytes = uint64_t{4} << 20;

class WavSizeUpdates {
public:
    // byteRate: bytes of one second of audio; blockAlign: bytes of one
    // sample frame. Starts counting from 0.
    void start(uint64_t byteRate, uint64_t blockAlign) {
        const uint64_t align = std::max<uint64_t>(blockAlign, 1);
        const uint64_t every = std::min(std::max<uint64_t>(byteRate, 1), wavSizeUpdateMaxBytes);
        every_ = std::max(every / align * align, align);
        pending_ = 0;
    }
    // How many of `bytes` to write before the next update is due.
    uint64_t nextPiece(uint64_t bytes) const { return std::min(bytes, every_ - pending_); }
    // Counts bytes that reached the file; true when the header is due now.
    bool wrote(uint64_t bytes) {
        pending_ += bytes;
        if (pending_ < every_) return false;
        pending_ = 0;
        return true;
    }
    uint64_t interval() const { return every_; }

private:
    uint64_t every_ = 1;
    uint64_t pending_ = 0;
};

// One update of a growing file's header: the bytes written so far go to the
// operating system first, then the header that counts them, in one write at
// the file's start, and the position returns to `end`, where the next
// samples go. So a process killed at any moment leaves a header that never
// claims more than the file holds. A failed flush, seek or write of the
// header leaves the old one and is no error of its own; false only when the
// position could not be restored, as further writes would then overwrite
// the file's start.
bool updateWavHeader(std::FILE* file, const unsigned char* header, std::size_t headerBytes, uint64_t end);
