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

#include "output/wav_rf64.h"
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

// The size fields at the 32-bit boundary: exact while they fit, then held
// at 0xFFFFFFFF; a file becomes RF64 only once its RIFF size (its length
// minus 8) passes 0xFFFFFFFF.
TEST(WavSizes, FieldsAndTheRf64BoundaryAt4GiB) {
    struct Row {
        uint64_t size;
        uint32_t field;
        bool rf64;  // as a RIFF size
    } rows[] = {
        {0, 0, false},
        {36, 36, false},
        {0xFFFFFFFEu, 0xFFFFFFFEu, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {0x100000000u, 0xFFFFFFFFu, true},
        {0x100000024u, 0xFFFFFFFFu, true},
        {uint64_t{3} << 33, 0xFFFFFFFFu, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(wavSizeField(r.size), r.field) << r.size;
        EXPECT_EQ(wavNeedsRf64(r.size), r.rf64) << r.size;
    }
}

// The writer counts in 64 bits: here it is told that 4 GiB less a few bytes
// are in the file already (as after hours of appends), and each append
// moves the fields as they would be then.
TEST_F(WavWriterTest, SizeFieldsAreHeldOnceTheyNoLongerFit) {
    WavWriter writer;
    ASSERT_EQ(writer.create(path, 48000, 16, 2), 0);
    writer.dataBytes = 0xFFFFFFFFu - 36 - 8;
    writer.riffBytes = writer.dataBytes + 36;
    struct Step {
        uint32_t riffSize, dataSize;
    } steps[] = {
        {0xFFFFFFFBu, 0xFFFFFFD7u},  // both fit
        {0xFFFFFFFFu, 0xFFFFFFDBu},  // the RIFF size exactly at its largest
        {0xFFFFFFFFu, 0xFFFFFFDFu},  // held from here on; the data size still fits
    };
    const unsigned char sample[4] = {1, 2, 3, 4};
    for (const Step& step : steps) {
        ASSERT_EQ(writer.append(sample, 4), 0);
        EXPECT_EQ(writer.riff.riffSize, step.riffSize);
        EXPECT_EQ(writer.data.dataSize, step.dataSize);
    }
    writer.dataBytes = 0xFFFFFFFEu;
    ASSERT_EQ(writer.append(sample, 4), 0);
    EXPECT_EQ(writer.data.dataSize, 0xFFFFFFFFu);
    EXPECT_EQ(writer.dataBytes, 0x100000002u);
    // The small file that is really there is finished as one.
    writer.riffBytes = 36 + 16;
    writer.dataBytes = 16;
    EXPECT_EQ(writer.finalize(), 0);
}

// The RF64 header of a file whose data is 4 GiB and 6 bytes, stereo 16-bit.
TEST(WavSizes, Rf64HeaderFields) {
    const unsigned char canonical[44] = {
        'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF,
    };
    const uint64_t data = 0x100000006u;
    auto h = rf64Header(canonical, data, data);
    std::vector<unsigned char> b(h.begin(), h.end());
    auto u64 = [&](size_t at) { return u32(b, at) | uint64_t{u32(b, at + 4)} << 32; };
    EXPECT_EQ(text(b, 0), "RF64");
    EXPECT_EQ(u32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(text(b, 8), "WAVE");
    EXPECT_EQ(text(b, 12), "ds64");
    EXPECT_EQ(u32(b, 16), 28u);
    EXPECT_EQ(u64(20), data + 72);  // the file's length (80 + data) minus 8
    EXPECT_EQ(u64(28), data);
    EXPECT_EQ(u64(36), data / 4);
    EXPECT_EQ(u32(b, 44), 0u);
    EXPECT_TRUE(std::equal(canonical + 12, canonical + 36, b.begin() + 48));
    EXPECT_EQ(text(b, 72), "data");
    EXPECT_EQ(u32(b, 76), 0xFFFFFFFFu);
}

// The conversion moves every byte after the header 36 bytes on, across
// several of its move steps, and puts the RF64 header before them.
TEST_F(WavWriterTest, ConversionToRf64KeepsEveryByte) {
    const size_t body = (size_t{9} << 20) + 3;  // more than two move steps, odd
    std::vector<unsigned char> samples = ramp(body);
    {
        WavWriter writer;
        ASSERT_EQ(writer.create(path, 22050, 8, 1), 0);
        ASSERT_EQ(writer.append(samples.data(), static_cast<int32_t>(body)), 0);
        ASSERT_EQ(writer.finalize(), 0);
    }
    std::vector<unsigned char> canonical = fileBytes(path);
    ASSERT_EQ(canonical.size(), 44 + body);
    std::FILE* file = std::fopen(platform::test::mapPath(path).c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(convertToRf64(file, body, body));
    std::fclose(file);
    std::vector<unsigned char> b = fileBytes(path);
    ASSERT_EQ(b.size(), 80 + body);
    auto header = rf64Header(canonical.data(), body, body);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), b.begin()));
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 80));
}

}  // namespace
