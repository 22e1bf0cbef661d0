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

#include "common/file_seek.h"
#include "common/wav_rf64.h"
#include "wav/wav_writer.h"
#include "native_platform/native_test_hooks.h"
#include "platform/platform.h"

namespace {

using platform::test::FileFaults;

std::vector<unsigned char> fileBytes(const char* path) {
    std::ifstream in(platform::test::mapPath(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const char* path) { return std::ifstream(platform::test::mapPath(path)).good(); }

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
        // The RIFF size as create wrote it: 36, the header's own.
        {"seek to 0", {0, 3, false, false}, 0, 0, 3, false, true, 36, 1000, 1044},
        {"RIFF header rewrite", {7, 0, false, false}, 0, 0, 3, false, true, 36, 1000, 1044},
        {"close", {0, 0, true, false}, 0, 0, 3, false, true, 1036, 1000, 1044},
        // create hands its header to the file at once; when that fails the
        // file is left open as after its other writes.
        {"flush of the header", {1, 0, false, true}, 3, 0, 0, false, true, 0, 0, 0},
        // The failed flush drops what it held; the destructor then writes the
        // RIFF header over the one create wrote.
        {"finalize's first flush", {2, 0, false, true}, 0, 0, 3, true, true, 1036, 0, 44},
        {"flush before seeking to 0", {3, 0, false, true}, 0, 0, 3, false, true, 36, 0, 1044},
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

// The header's sizes while the file grows: the interval of the updates for
// each kind of audio (a second of it, at most 4 MiB, whole sample frames).
TEST(WavSizeUpdates, OneSecondOfAudioOrFourMiBInWholeSampleFrames) {
    struct Row {
        uint64_t byteRate, blockAlign, interval;
    } rows[] = {
        {100, 1, 100},                    // 100 Hz 8-bit mono: every 100 bytes
        {192000, 4, 192000},              // 48 kHz stereo 16-bit
        {4800000, 4, uint64_t{4} << 20},  // 1.2 MHz stereo 16-bit: 4 MiB first
        {6, 4, 4},                        // less than a frame a second: every frame
        {0, 0, 1},                        // no rate at all: every byte
    };
    for (const Row& r : rows) {
        WavSizeUpdates updates;
        updates.start(r.byteRate, r.blockAlign);
        EXPECT_EQ(updates.interval(), r.interval) << r.byteRate;
        EXPECT_EQ(updates.nextPiece(r.interval * 3), r.interval);
        if (r.interval > 1) {
            EXPECT_FALSE(updates.wrote(r.interval - 1));
            EXPECT_EQ(updates.nextPiece(r.interval), 1u);
        }
        EXPECT_TRUE(updates.wrote(updates.nextPiece(r.interval)));
        EXPECT_EQ(updates.nextPiece(r.interval * 3), r.interval) << "counting again from 0";
    }
}

// A growing file on disk: after every second of audio (here 100 bytes at
// 100 Hz, 8-bit mono) the header counts every byte written; an append that
// spans several updates makes each one; the finished file is the plain one.
TEST_F(WavWriterTest, HeaderCountsTheSamplesAfterEverySecondOfAudio) {
    std::vector<unsigned char> samples = ramp(300);
    WavWriter writer;
    ASSERT_EQ(writer.create(path, 100, 8, 1), 0);
    struct Step {
        int32_t append;
        uint32_t dataOnDisk;
    } steps[] = {{99, 0}, {1, 100}, {150, 200}, {49, 200}, {1, 300}};
    int32_t done = 0;
    for (const Step& step : steps) {
        ASSERT_EQ(writer.append(samples.data() + done, step.append), 0);
        done += step.append;
        std::vector<unsigned char> b = fileBytes(path);
        ASSERT_GE(b.size(), 44u + step.dataOnDisk) << "the samples are there before the header counts them";
        EXPECT_EQ(u32(b, 40), step.dataOnDisk) << "after " << done;
        EXPECT_EQ(u32(b, 4), 36 + step.dataOnDisk) << "after " << done << " (36 from the start)";
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + step.dataOnDisk, b.begin() + 44));
    }
    ASSERT_EQ(writer.finalize(), 0);
    std::vector<unsigned char> b = fileBytes(path);
    ASSERT_EQ(b.size(), 344u);
    auto header = writer.headerBytes();
    EXPECT_TRUE(std::equal(header.begin(), header.end(), b.begin()));
    EXPECT_EQ(u32(b, 4), 336u);
    EXPECT_EQ(u32(b, 40), 300u);
    EXPECT_EQ(u32(b, 24), 100u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 44));
}

// A header update that fails is no error of its own: the samples keep
// going in and the finished file is whole. Only a position that cannot be
// restored stops the appends (they would overwrite the header). One append
// of 250 bytes at 100 bytes a second: writes 5 and 7 are the samples, 6 and
// 8 the header updates; seek 1 is create's position, 2 and 4 the moves to
// the header, 3 and 5 the moves back.
TEST_F(WavWriterTest, FailedHeaderUpdatesLoseNoSample) {
    struct Row {
        const char* name;
        FileFaults faults;
        int32_t append;
        uint32_t dataOnDiskAfterAppend;
        uint32_t dataFinished;
    } rows[] = {
        {"first update's write", {6, 0, false, false}, 0, 200, 250},
        {"second update's write", {8, 0, false, false}, 0, 100, 250},
        {"move to the header", {0, 2, false, false}, 0, 200, 250},
        {"move back", {0, 3, false, false}, 3, 100, 100},
    };
    std::vector<unsigned char> samples = ramp(250);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::test::setFileFaults(r.faults);
        WavWriter writer;
        ASSERT_EQ(writer.create(path, 100, 8, 1), 0);
        EXPECT_EQ(writer.append(samples.data(), 250), r.append);
        std::vector<unsigned char> b = fileBytes(path);
        EXPECT_EQ(u32(b, 40), r.dataOnDiskAfterAppend);
        EXPECT_EQ(writer.finalize(), 0);
        b = fileBytes(path);
        ASSERT_EQ(b.size(), 44 + r.dataFinished);
        EXPECT_EQ(u32(b, 4), 36 + r.dataFinished);
        EXPECT_EQ(u32(b, 40), r.dataFinished);
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + r.dataFinished, b.begin() + 44));
    }
}

// What a process killed past 4 GiB leaves: the last update's header holds
// both sizes at 0xFFFFFFFF once they no longer fit (ffmpeg then reads to the
// end of the file, sox and others the first 4 GiB), and the update returns
// to the file's end past 4 GiB. The writer is told that hours of audio are
// in the file already; the file is sparse up to there.
TEST_F(WavWriterTest, UpdatesAtTheFourGiBBoundary) {
    struct Row {
        uint64_t dataBefore;  // bytes in the file before the last 100
        uint32_t riffOnDisk, dataOnDisk;
    } rows[] = {
        {0xFFFFFFFFu - 36 - 100, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},  // the RIFF size at its largest
        {0xFFFFFFFFu - 36 - 99, 0xFFFFFFFFu, 0xFFFFFFFFu - 35},   // held from one byte on
        {0xFFFFFFFFu - 100, 0xFFFFFFFFu, 0xFFFFFFFFu},            // the data size at its largest
        {0xFFFFFFFFu - 99, 0xFFFFFFFFu, 0xFFFFFFFFu},             // both held
        {uint64_t{3} << 33, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    std::vector<unsigned char> samples = ramp(100);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dataBefore);
        WavWriter writer;
        ASSERT_EQ(writer.create(path, 100, 8, 1), 0);
        writer.dataBytes = r.dataBefore;
        writer.riffBytes = 36 + r.dataBefore;
        ASSERT_TRUE(seekFile64(writer.file, static_cast<int64_t>(44 + r.dataBefore)));
        ASSERT_EQ(writer.append(samples.data(), 100), 0);
        EXPECT_EQ(ftello(writer.file), static_cast<off_t>(44 + r.dataBefore + 100)) << "back at the end";
        std::ifstream in(platform::test::mapPath(path), std::ios::binary);
        std::vector<unsigned char> b(44);
        in.read(reinterpret_cast<char*>(b.data()), 44);
        EXPECT_EQ(text(b, 0), "RIFF");
        EXPECT_EQ(u32(b, 4), r.riffOnDisk);
        EXPECT_EQ(u32(b, 40), r.dataOnDisk);
        // Only the small file that is really there is finished.
        writer.dataBytes = 0;
        writer.riffBytes = 36;
        writer.data.dataSize = 0;
        writer.riff.riffSize = 36;
        EXPECT_EQ(writer.finalize(), 0);
        std::remove(platform::test::mapPath(path).c_str());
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
        'R',  'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A',  'V',  'E',  'f',  'm',  't',
        ' ',  16,  0,   0,   0,    1,    0,    2,    0,   0x80, 0xBB, 0,    0,    0x00, 0xEE,
        0x02, 0,   4,   0,   16,   0,    'd',  'a',  't', 'a',  0xFF, 0xFF, 0xFF, 0xFF,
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
