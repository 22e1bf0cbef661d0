#include "wav/wav_writer.h"

#include <cstring>

#include "common/wav_header.h"
#include "common/wav_rf64.h"
#include "platform/platform.h"

static_assert(sizeof(WavWriter::RiffHeader) == 8, "RIFF header is 8 bytes");
static_assert(sizeof(WavWriter::FmtChunk) == 24, "fmt chunk is 24 bytes");
static_assert(sizeof(WavWriter::DataHeader) == 8, "data chunk header is 8 bytes");

namespace {

constexpr int32_t resultOk = 0;
constexpr int32_t resultFileError = 3;
constexpr int32_t resultBadArgument = 4;

// Four blanks with the text's characters, at most four, copied over them:
// "fmt" becomes "fmt ".
void setTag(char (&tag)[4], const char* text) {
    std::memset(tag, ' ', sizeof tag);
    for (std::size_t i = 0; i < sizeof tag && text[i] != '\0'; ++i) tag[i] = text[i];
}

bool writeAll(std::FILE* file, const void* bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

WavWriter::WavWriter() {
    setTag(riff.tag, "RIFF");
    riff.riffSize = 0;
    setTag(fmt.tag, "fmt");
    fmt.size = 16;
    fmt.formatTag = 1;
    fmt.channels = 2;
    fmt.sampleRate = 44100;
    fmt.byteRate = 176400;
    fmt.blockAlign = 4;
    fmt.bitsPerSample = 16;
    setTag(data.tag, "data");
    data.dataSize = 0;
}

WavWriter::~WavWriter() {
    if (isWriting == 0) return;
    // Left open by a failed finalize: one more try at the RIFF size, then the
    // handle is released whatever happens; nobody is told.
    if (std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        writeAll(file, headerBytes().data(), sizeof riff);
    }
    std::fclose(file);
    file = nullptr;
    isWriting = 0;
}

int32_t WavWriter::create(const char* path, uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels) {
    // An empty path counts as none. A second create on an open writer would
    // lose the first file's handle, so it is refused as well.
    if (path == nullptr || path[0] == '\0' || (bitsPerSample != 8 && bitsPerSample != 16) || channels < 1 ||
        channels > 2 || isWriting != 0) {
        return resultBadArgument;
    }
    fmt.channels = channels;
    fmt.bitsPerSample = bitsPerSample;
    fmt.sampleRate = sampleRate;
    fmt.byteRate = uint32_t{bitsPerSample} * channels * sampleRate / 8;
    fmt.blockAlign = static_cast<uint16_t>(bitsPerSample * channels / 8);

    std::FILE* opened = platform::openFile(path, "wb");
    if (opened == nullptr) return resultFileError;
    // The file's first RIFF size already counts the rest of the header (36),
    // the size it has once the header is complete: a file with a RIFF size of
    // 0 is refused by readers that take the size at its word. The header goes
    // in its four pieces, each counted once it is in the file.
    const std::array<unsigned char, wavHeaderBytes> header = wavHeaderCounted(
        fmt.sampleRate, fmt.channels, fmt.bitsPerSample, riffBytes + wavHeaderBytes - sizeof riff, dataBytes);
    if (!writeAll(opened, &header[0], sizeof riff)) {
        std::fclose(opened);
        platform::removeFile(path);
        return resultBadArgument;
    }
    file = opened;
    isWriting = 1;
    this->path = path;
    positionLost = false;
    sizeUpdates.start(fmt.byteRate, fmt.blockAlign);

    if (!writeAll(file, &header[8], 4)) return resultFileError;
    countRiff(4);
    if (!writeAll(file, &header[12], sizeof fmt)) return resultFileError;
    countRiff(sizeof fmt);
    long position = std::ftell(file);
    if (position < 0) return resultFileError;
    dataChunkOffset = static_cast<int32_t>(position);
    if (!writeAll(file, &header[36], sizeof data)) return resultFileError;
    countRiff(sizeof data);
    // The header goes to the operating system at once: a process killed
    // before the first samples leaves an empty but valid file.
    if (std::fflush(file) != 0) return resultFileError;
    return resultOk;
}

int32_t WavWriter::append(const void* bytes, int32_t byteCount) {
    if (byteCount < 0 || (byteCount > 0 && bytes == nullptr)) return resultBadArgument;
    if (isWriting == 0) return resultBadArgument;
    if (positionLost) return resultFileError;
    // Only bytes that reached the file are counted, so the sizes patched at
    // finalize never claim audio that a failed write lost. A long block goes
    // in pieces, so that no update of the header is skipped.
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (uint64_t left = static_cast<uint64_t>(byteCount); left > 0;) {
        const auto piece = static_cast<std::size_t>(sizeUpdates.nextPiece(left));
        if (!writeAll(file, at, piece)) return resultFileError;
        dataBytes += piece;
        data.dataSize = wavSizeField(dataBytes);
        countRiff(piece);
        at += piece;
        left -= piece;
        if (sizeUpdates.wrote(piece)) updateSizes();
        if (positionLost) return resultFileError;
    }
    return resultOk;
}

std::array<unsigned char, 44> WavWriter::headerBytes() const {
    return wavHeaderCounted(fmt.sampleRate, fmt.channels, fmt.bitsPerSample, riffBytes, dataBytes);
}

// The operating system writes the samples and the header to the disk in its
// own time: a kill of the process is the fault an update survives, not a
// power loss. Only a position that could not be restored stops the appends.
void WavWriter::updateSizes() {
    const std::array<unsigned char, 44> header = headerBytes();
    if (!updateWavHeader(file, header.data(), header.size(), 8 + riffBytes)) positionLost = true;
}

// The RIFF size field follows the 64-bit count, held at 0xFFFFFFFF once the
// count has passed it, so a file left as it is still claims all it holds.
void WavWriter::countRiff(uint64_t bytes) {
    riffBytes += bytes;
    riff.riffSize = wavSizeField(riffBytes);
}

// A file past 4 GiB, complete with held sizes, is reopened and turned into
// RF64, so that every reader finds all of its audio. When that fails before
// anything moved, the file stays as it was, with held sizes.
int32_t WavWriter::finishLongFile() {
    if (!wavNeedsRf64(riffBytes)) return resultOk;
    std::FILE* reopened = platform::openFile(path.c_str(), "r+b");
    if (reopened == nullptr) return resultFileError;
    bool converted = convertToRf64(reopened, dataBytes, dataBytes);
    if (std::fclose(reopened) != 0) converted = false;
    return converted ? resultOk : resultFileError;
}

int32_t WavWriter::finalize() {
    if (isWriting == 0) return resultOk;
    if (std::fflush(file) != 0 || std::fseek(file, dataChunkOffset, SEEK_SET) != 0) {
        return resultFileError;
    }
    const std::array<unsigned char, 44> header = headerBytes();
    if (!writeAll(file, &header[36], sizeof data)) return resultFileError;

    int32_t result = resultOk;
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 || !writeAll(file, &header[0], sizeof riff)) {
        result = resultFileError;
    }
    // Closed in every case, so that no handle outlives the writer.
    if (std::fclose(file) != 0) result = resultFileError;
    file = nullptr;
    isWriting = 0;
    if (result == resultOk) result = finishLongFile();
    return result;
}
