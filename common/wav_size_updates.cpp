/*
 * Overwrites a growing WAV file's header between two flushes, then seeks back so that appending
 * can go on.
 */
#include "common/wav_size_updates.h"

#include "common/file_seek.h"

bool updateWavHeader(std::FILE* file, const unsigned char* header, std::size_t headerBytes, uint64_t end) {
    if (std::fflush(file) != 0 || !seekFile64(file, 0)) return true;
    if (std::fwrite(header, 1, headerBytes, file) == headerBytes) std::fflush(file);
    return seekFile64(file, static_cast<int64_t>(end));
}
