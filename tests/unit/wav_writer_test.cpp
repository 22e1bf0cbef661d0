// The incremental WAV writer: header layout, patched sizes, every result
// code, and the destructor's last attempt, on real files in the test's drive C
// (with chosen file operations made to fail through the platform seam).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "output/wav_writer.h"
#include "platform/native_test_hooks.h"

namespace {

using platform::test::FileFaults;

std::vector<unsigned char> fileBytes(const char* path) {
    std::ifstream in(platform::test::mapPath(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const char* path) {
    return std::ifstream(platform::test::mapPath(path)).good();
}

uint32_t u32(const std::vector<unsigned char>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t{b.at(at + 3)} << 24;
}
uint32_t u16(const std::vector<unsigned char>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::string text(const std::vector<unsigned char>& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

std::vector<unsigned char> ramp(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
}

class WavWriterTest : public testing::Test {
protected:
    void TearDown() override { platform::test::clearFileFaults(); }
    const char* path = "c:\\writer.wav";
};

TEST_F(WavWriterTest, HeaderAndOneAppend) {
    std::vector<unsigned char> samples = ramp(1000);
    {
        WavWriter writer;
        ASSERT_EQ(writer.create(path, 44100, 16, 2), 0);
        EXPECT_TRUE(writer.isOpen());
        EXPECT_EQ(writer.riff.riffSize, 36u);
        EXPECT_EQ(writer.dataChunkOffset, 36);
        ASSERT_EQ(writer.append(samples.data(), 1000), 0);
        ASSERT_EQ(writer.finalize(), 0);
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(writer.file, nullptr);
    }
    std::vector<unsigned char> b = fileBytes(path);
    ASSERT_EQ(b.size(), 1044u);
    EXPECT_EQ(text(b, 0), "RIFF");
    EXPECT_EQ(u32(b, 4), 1036u);
    EXPECT_EQ(text(b, 8), "WAVE");
    EXPECT_EQ(text(b, 12), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(u32(b, 24), 44100u);
    EXPECT_EQ(u32(b, 28), 176400u);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(text(b, 36), "data");
    EXPECT_EQ(u32(b, 40), 1000u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 44));
}

TEST_F(WavWriterTest, AppendsKeepTheirOrderAndZeroBytesAreNoOp) {
    std::vector<unsigned char> samples = ramp(300);
    {
        WavWriter writer;
        ASSERT_EQ(writer.create(path, 48000, 16, 2), 0);
        EXPECT_EQ(writer.append(samples.data(), 100), 0);
        EXPECT_EQ(writer.append(nullptr, 0), 0);
        EXPECT_EQ(writer.append(samples.data() + 100, 200), 0);
        EXPECT_EQ(writer.finalize(), 0);
        EXPECT_EQ(writer.finalize(), 0);  // closed now: nothing more happens
    }
    std::vector<unsigned char> b = fileBytes(path);
    ASSERT_EQ(b.size(), 344u);
    EXPECT_EQ(u32(b, 4), 336u);
    EXPECT_EQ(u32(b, 40), 300u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 44));
}

TEST_F(WavWriterTest, EmptyFileAndMonoEightBit) {
    {
        WavWriter writer;
        ASSERT_EQ(writer.create(path, 22050, 8, 1), 0);
        ASSERT_EQ(writer.finalize(), 0);
    }
    std::vector<unsigned char> b = fileBytes(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(u32(b, 4), 36u);
    EXPECT_EQ(u32(b, 40), 0u);
    EXPECT_EQ(u16(b, 22), 1u);
    EXPECT_EQ(u32(b, 24), 22050u);
    EXPECT_EQ(u32(b, 28), 22050u);
    EXPECT_EQ(u16(b, 32), 1u);
    EXPECT_EQ(u16(b, 34), 8u);
}

TEST_F(WavWriterTest, CreateTruncatesAnExistingFile) {
    std::ofstream(platform::test::mapPath(path), std::ios::binary) << std::string(5000, 'x');
    WavWriter writer;
    ASSERT_EQ(writer.create(path, 44100, 16, 2), 0);
    ASSERT_EQ(writer.finalize(), 0);
    EXPECT_EQ(fileBytes(path).size(), 44u);
}

TEST_F(WavWriterTest, BadArgumentsTouchNoFile) {
    const char* kept = "c:\\kept.wav";
    std::ofstream(platform::test::mapPath(kept), std::ios::binary) << "keep";
    struct Row {
        const char* path;
        uint16_t bits, channels;
    } rows[] = {{kept, 24, 2}, {kept, 0, 2}, {kept, 16, 0}, {kept, 16, 3}, {nullptr, 16, 2}, {"", 16, 2}};
    for (const Row& r : rows) {
        WavWriter writer;
        EXPECT_EQ(writer.create(r.path, 44100, r.bits, r.channels), 4) << r.bits << " " << r.channels;
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(writer.fmt.channels, 2) << "nothing changes";
        EXPECT_EQ(writer.fmt.bitsPerSample, 16);
        EXPECT_EQ(writer.append("abcd", 4), 4);
        EXPECT_EQ(writer.finalize(), 0);
    }
    std::vector<unsigned char> b = fileBytes(kept);
    EXPECT_EQ(std::string(b.begin(), b.end()), "keep");
}

TEST_F(WavWriterTest, UnopenablePath) {
    const char* missing = "c:\\no such folder\\out.wav";
    WavWriter writer;
    EXPECT_EQ(writer.create(missing, 44100, 16, 2), 3);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(writer.append("abcd", 4), 4);
    EXPECT_EQ(writer.finalize(), 0);
    EXPECT_FALSE(fileExists(missing));
}

TEST_F(WavWriterTest, FinalizeOfANeverCreatedWriter) {
    WavWriter writer;
    EXPECT_EQ(writer.finalize(), 0);
    EXPECT_EQ(writer.riff.riffSize, 0u);
}

TEST_F(WavWriterTest, RefusesBadAppendsAndASecondCreate) {
    WavWriter writer;
    ASSERT_EQ(writer.create(path, 44100, 16, 2), 0);
    EXPECT_EQ(writer.append("abcd", -4), 4);
    EXPECT_EQ(writer.append(nullptr, 4), 4);
    EXPECT_EQ(writer.create(path, 44100, 16, 2), 4);
    EXPECT_EQ(writer.append("abcd", 4), 0);
    ASSERT_EQ(writer.finalize(), 0);
    std::vector<unsigned char> b = fileBytes(path);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(u32(b, 40), 4u);
}

// One write of 1000 bytes after create; each row makes one file operation
// fail and states what every call returns and what the file then holds.
// Unbuffered writes are numbered: 1 RIFF header, 2 "WAVE", 3 fmt chunk,
// 4 data header, 5 the append, 6 data header again, 7 RIFF header again.
// Seeks: 1 the position taken by create, 2 to the data header, 3 to 0.
// Where finalize leaves the writer open, the sizes in the file show the
// destructor's last attempt: the RIFF size patched, the data size not.
struct FaultRow {
    const char* name;
    FileFaults faults;
    int32_t create, append, finalize;
    bool openAfterFinalize;
    bool fileExists;
    uint32_t riffAt4, dataAt40;  // after the writer is gone
    size_t length;
};

TEST_F(WavWriterTest, EveryFileFaultHasItsResult) {
    const FaultRow rows[] = {
        {"first write", {1, 0, false, false}, 4, 4, 0, false, false, 0, 0, 0},
        {"WAVE write", {2, 0, false, false}, 3, 0, 0, false, true, 0, 0, 0},
        {"fmt write", {3, 0, false, false}, 3, 0, 0, false, true, 0, 0, 0},
        {"position", {0, 1, false, false}, 3, 0, 0, false, true, 0, 0, 0},
        {"data header write", {4, 0, false, false}, 3, 0, 0, false, true, 0, 0, 0},
        {"append write", {5, 0, false, false}, 0, 3, 0, false, true, 36, 0, 44},
        {"seek to data header", {0, 2, false, false}, 0, 0, 3, true, true, 1036, 0, 1044},
        {"data header rewrite", {6, 0, false, false}, 0, 0, 3, true, true, 1036, 0, 1044},
        {"seek to 0", {0, 3, false, false}, 0, 0, 3, false, true, 0, 1000, 1044},
        {"RIFF header rewrite", {7, 0, false, false}, 0, 0, 3, false, true, 0, 1000, 1044},
        {"close", {0, 0, true, false}, 0, 0, 3, false, true, 1036, 1000, 1044},
        // The failed flush drops what it held; the destructor then writes the
        // RIFF header into the empty file.
        {"first flush", {1, 0, false, true}, 0, 0, 3, true, true, 1036, 0, 8},
        {"flush before seeking to 0", {2, 0, false, true}, 0, 0, 3, false, true, 0, 0, 1044},
    };
    std::vector<unsigned char> samples = ramp(1000);
    for (const FaultRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::remove(platform::test::mapPath(path).c_str());
        platform::test::setFileFaults(r.faults);
        {
            WavWriter writer;
            EXPECT_EQ(writer.create(path, 44100, 16, 2), r.create);
            EXPECT_EQ(writer.append(samples.data(), 1000), r.append);
            EXPECT_EQ(writer.finalize(), r.finalize);
            EXPECT_EQ(writer.isOpen(), r.openAfterFinalize);
            if (!r.openAfterFinalize) {
                EXPECT_EQ(writer.file, nullptr);
            }
        }
        EXPECT_EQ(fileExists(path), r.fileExists);
        if (r.length == 0) continue;  // the header is incomplete: nothing to check
        std::vector<unsigned char> b = fileBytes(path);
        ASSERT_EQ(b.size(), r.length);
        EXPECT_EQ(u32(b, 4), r.riffAt4);
        if (r.length >= 44) {
            EXPECT_EQ(u32(b, 40), r.dataAt40);
        }
    }
}

}  // namespace
