// A WAV file past 4 GiB, written for real by the plug-in's writer (and by
// the reference client's --wav output) on this machine's disk and read back
// by ffprobe, ffmpeg and sox: every sample is there and the last ones are
// what was written. Skipped (with the reason) when the disk has too little
// room.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "wav/wav_writer.h"
#include "native_platform/native_test_hooks.h"
#include "client/outputs/wav_output.h"

namespace {

// 48 kHz stereo 16-bit; sample s holds s itself (channel 0 its low half,
// channel 1 its high half), so the last samples read back name themselves.
constexpr uint64_t dataBytes = (uint64_t{1} << 32) + (uint64_t{1} << 20);  // 4 GiB and 1 MiB
constexpr uint64_t sampleCount = dataBytes / 4;
constexpr size_t blockBytes = size_t{64} << 20;  // big appends keep the run short

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string commandOutput(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Raw samples from a reader's pipe: how many bytes came, and the last ones.
struct Tail {
    uint64_t bytes = 0;
    std::vector<uint32_t> last;  // the final samples, oldest first
};

Tail readTail(const std::string& command, size_t keep) {
    Tail tail;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return tail;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 20]);
    std::vector<unsigned char> window;
    for (size_t n; (n = std::fread(buffer.get(), 1, size_t{1} << 20, pipe)) > 0;) {
        tail.bytes += n;
        window.insert(window.end(), buffer.get(), buffer.get() + n);
        if (window.size() > keep * 4 + (size_t{2} << 20)) window.erase(window.begin(), window.end() - keep * 4);
    }
    pclose(pipe);
    size_t whole = window.size() / 4 * 4;
    size_t from = whole > keep * 4 ? whole - keep * 4 : 0;
    for (size_t i = from; i + 4 <= whole; i += 4) {
        tail.last.push_back(window[i] | window[i + 1] << 8 | window[i + 2] << 16 | uint32_t{window[i + 3]} << 24);
    }
    return tail;
}

// The samples must be the numbers that end at the export's last sample.
void expectLastSamples(const Tail& tail, size_t keep) {
    ASSERT_EQ(tail.last.size(), keep);
    for (size_t i = 0; i < keep; ++i) {
        ASSERT_EQ(tail.last[i], static_cast<uint32_t>(sampleCount - keep + i)) << "sample " << i << " of the tail";
    }
}

// Hands the whole data, in big blocks, to write(bytes, byteCount),
// which returns false when the writer failed: sample s holds s.
template <typename Write>
void writeEverySample(Write write) {
    std::unique_ptr<uint32_t[]> block(new uint32_t[blockBytes / 4]);
    for (uint64_t written = 0; written < dataBytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(blockBytes, dataBytes - written));
        for (size_t i = 0; i < n / 4; ++i) block[i] = static_cast<uint32_t>(written / 4 + i);
        ASSERT_TRUE(write(block.get(), n)) << "at byte " << written;
        written += n;
    }
}

// Room for the file, the step that finishes it and a margin for the others
// on this machine; empty when there is enough, else why not.
std::string tooLittleRoom(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) != 0) return "cannot see the free space of " + folder;
    const uint64_t room = uint64_t{disk.f_bavail} * disk.f_frsize;
    if (room >= 2 * dataBytes) return {};
    return "needs " + std::to_string(2 * dataBytes >> 20) + " MiB free in " + folder + ", has " +
           std::to_string(room >> 20);
}

struct FileRemover {
    std::string path;
    ~FileRemover() { std::remove(path.c_str()); }
};

// The file is RF64 of the expected length, and ffprobe and sox count every
// sample from its header.
void expectRf64WithEverySample(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char head[16] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof head, file), sizeof head);
    ASSERT_EQ(fseeko(file, 0, SEEK_END), 0);
    EXPECT_EQ(static_cast<uint64_t>(ftello(file)), 80 + dataBytes);
    std::fclose(file);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), "RF64");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 12, 4), "ds64");
    const std::string count = std::to_string(sampleCount);
    EXPECT_EQ(commandOutput("ffprobe -v error -show_entries stream=duration_ts,sample_rate,channels "
                            "-of default=noprint_wrappers=1 " +
                            quoted(path)),
              "sample_rate=48000\nchannels=2\nduration_ts=" + count + "\n");
    EXPECT_EQ(commandOutput("sox --i -s " + quoted(path)), count + "\n");
}

// ffmpeg seeks to the last tenth of a second and finds the last samples.
void expectLastSamplesThroughFfmpeg(const std::string& path) {
    const size_t keep = 4800;
    char seek[64];
    std::snprintf(seek, sizeof seek, "%.6f", static_cast<double>(sampleCount - keep) / 48000.0);
    expectLastSamples(
        readTail("ffmpeg -v error -ss " + std::string(seek) + " -i " + quoted(path) + " -f s16le -", keep), keep);
}

TEST(WavLongFile, PastFourGiBEveryReaderFindsEverySample) {
    const std::string path = platform::test::mapPath("c:\\long.wav");
    const std::string why = tooLittleRoom(path);
    if (!why.empty()) GTEST_SKIP() << why;
    FileRemover remover{path};
    {
        WavWriter writer;
        ASSERT_EQ(writer.create("c:\\long.wav", 48000, 16, 2), 0);
        writeEverySample(
            [&](const uint32_t* bytes, size_t n) { return writer.append(bytes, static_cast<int32_t>(n)) == 0; });
        ASSERT_EQ(writer.finalize(), 0);
    }
    expectRf64WithEverySample(path);
    expectLastSamplesThroughFfmpeg(path);
    // sox reads the whole file, to its last sample.
    const size_t keep = 4800;
    Tail soxTail = readTail("sox -q " + quoted(path) + " -t raw -", keep);
    EXPECT_EQ(soxTail.bytes, dataBytes);
    expectLastSamples(soxTail, keep);
}

// The reference client's --wav output of a long export's audio.
TEST(WavLongFile, ClientOutputPastFourGiBBecomesRf64Too) {
    const std::string path = platform::test::mapPath("c:\\client_long.wav");
    const std::string why = tooLittleRoom(path);
    if (!why.empty()) GTEST_SKIP() << why;
    FileRemover remover{path};
    {
        WavOutput wav;
        ASSERT_TRUE(wav.open(path, 48000, 2, 16));
        writeEverySample([&](const uint32_t* bytes, size_t n) {
            return wav.write(reinterpret_cast<const unsigned char*>(bytes), n);
        });
        ASSERT_TRUE(wav.close());
    }
    expectRf64WithEverySample(path);
    expectLastSamplesThroughFfmpeg(path);
}

}  // namespace
