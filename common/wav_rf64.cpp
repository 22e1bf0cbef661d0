/*
 * Rewrites a finished WAV file in place as RF64. convertToRf64 reads the old header, grows the
 * file, shifts the body through one heap buffer and writes the header from rf64Header last. The
 * old header's 44 bytes stay untouched until the whole body has moved.
 */
#include "common/wav_rf64.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/file_seek.h"
#include "common/little_endian.h"

namespace {

// Large enough that moving gigabytes takes few calls, small enough for a
// 32-bit host's address space.
constexpr std::size_t moveChunkBytes = std::size_t{4} << 20;

// Seeking before every transfer also meets the C rule that a stream open for update needs
// repositioning between a read and a write.
bool readAt(std::FILE* file, uint64_t offset, unsigned char* bytes, std::size_t size) {
    return seekFile64(file, static_cast<int64_t>(offset)) && std::fread(bytes, 1, size, file) == size;
}

bool writeAt(std::FILE* file, uint64_t offset, const unsigned char* bytes, std::size_t size) {
    return seekFile64(file, static_cast<int64_t>(offset)) && std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

std::array<unsigned char, rf64HeaderBytes> rf64Header(const unsigned char* canonical, uint64_t dataBytes,
                                                      uint64_t bodyBytes) {
    std::array<unsigned char, rf64HeaderBytes> h{};
    const uint32_t blockAlign = canonical[32] | uint32_t{canonical[33]} << 8;
    std::memcpy(&h[0], "RF64", 4);
    putLittle32(&h[4], 0xFFFFFFFFu);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "ds64", 4);
    putLittle32(&h[16], 28);
    // With a 100-byte body this is 80 - 8 + 100 = 172.
    putLittle64(&h[20], rf64HeaderBytes - 8 + bodyBytes);  // the RIFF size: the file's length minus 8
    putLittle64(&h[28], dataBytes);
    putLittle64(&h[36], blockAlign != 0 ? dataBytes / blockAlign : 0);  // sample frames
    putLittle32(&h[44], 0);                                             // no table of other chunk sizes
    std::memcpy(&h[48], canonical + 12, 24);                            // the fmt chunk as it was
    std::memcpy(&h[72], "data", 4);
    putLittle32(&h[76], 0xFFFFFFFFu);
    return h;
}

bool convertToRf64(std::FILE* file, uint64_t dataBytes, uint64_t bodyBytes) {
    unsigned char canonical[wavHeaderBytes];
    if (!readAt(file, 0, canonical, sizeof canonical)) return false;
    // The fmt chunk is copied from offset 12 and the body taken to start at 44, so any other chunk
    // layout is refused before a write.
    if (std::memcmp(canonical + 12, "fmt ", 4) != 0 || std::memcmp(canonical + 36, "data", 4) != 0) return false;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[moveChunkBytes]);
    if (buffer == nullptr) return false;

    const unsigned char room[rf64ExtraBytes] = {};
    // fwrite may only fill the stdio buffer; the flush brings out a write error while the body is
    // still in place.
    if (!writeAt(file, wavHeaderBytes + bodyBytes, room, sizeof room) || std::fflush(file) != 0) {
        return false;
    }
    // Source and target overlap, so going forwards would overwrite bytes not yet read. A 5 MiB
    // body moves its last 4 MiB first, then the first 1 MiB.
    for (uint64_t end = bodyBytes; end > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(moveChunkBytes, end));
        const uint64_t from = wavHeaderBytes + end - n;
        if (!readAt(file, from, buffer.get(), n) || !writeAt(file, from + rf64ExtraBytes, buffer.get(), n)) {
            return false;
        }
        end -= n;
    }
    auto header = rf64Header(canonical, dataBytes, bodyBytes);
    return writeAt(file, 0, header.data(), header.size()) && std::fflush(file) == 0;
}
