// The fast frame checksum against its definition: WeightedChecksum fed the
// first three bytes of every pixel. Run for every implementation this
// processor can execute.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "serving/frame_checksum.h"
#include "settings/weighted_checksum.h"

namespace {

int32_t definition(const uint8_t* pixels, int32_t pixelCount) {
    WeightedChecksum sum;
    sum.reset();
    for (int32_t p = 0; p < pixelCount; ++p)
        for (int c = 0; c < 3; ++c) sum.add(pixels[4 * p + c]);
    return sum.value();
}

std::vector<FrameChecksumPath> runnablePaths() {
    std::vector<FrameChecksumPath> paths;
    for (FrameChecksumPath path : {FrameChecksumPath::plain, FrameChecksumPath::sse2, FrameChecksumPath::avx2})
        if (frameChecksumPathRuns(path)) paths.push_back(path);
    return paths;
}

std::string nameOf(FrameChecksumPath path) {
    switch (path) {
        case FrameChecksumPath::plain:
            return "plain";
        case FrameChecksumPath::sse2:
            return "sse2";
        case FrameChecksumPath::avx2:
            return "avx2";
    }
    return "?";
}

enum class Fill { random, allFF, ramp };

std::vector<uint8_t> frameOf(int32_t pixelCount, Fill fill, uint32_t seed) {
    // One spare byte in front lets the frame start at an odd address.
    std::vector<uint8_t> bytes(4 * static_cast<size_t>(pixelCount) + 1);
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes.size(); ++i) {
        switch (fill) {
            case Fill::random:
                bytes[i] = static_cast<uint8_t>(random());
                break;
            case Fill::allFF:
                bytes[i] = 0xFF;
                break;
            case Fill::ramp:
                bytes[i] = static_cast<uint8_t>(i * 7);
                break;
        }
    }
    return bytes;
}

TEST(FrameChecksum, OnePixelWorkedValue) {
    const uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(frameChecksum(pixel, 1), 14);
    for (FrameChecksumPath path : runnablePaths()) EXPECT_EQ(frameChecksumWith(path, pixel, 1), 14) << nameOf(path);
}

TEST(FrameChecksum, NoPixelsGiveZero) {
    const uint8_t pixel[4] = {9, 9, 9, 9};
    EXPECT_EQ(frameChecksum(pixel, 0), 0);
    EXPECT_EQ(frameChecksum(pixel, -3), 0);
}

TEST(FrameChecksum, EqualsDefinitionOnEveryPathSizeAndFill) {
    // Sizes around the vector widths, around the pixels where a period of
    // 65536 weights ends (21845.3 pixels per period, so the ends fall inside
    // pixels at different channels), past several periods, and whole frames.
    const int32_t sizes[] = {1,     2,     3,      4,     5,       7,         8,
                             9,     15,    16,     17,    31,      33,        21844,
                             21845, 21846, 21847,  43690, 43691,   43692,     65535,
                             65536, 65537, 131073, 99991, 16 * 16, 720 * 576, 1920 * 1080 + 1};
    const Fill fills[] = {Fill::random, Fill::allFF, Fill::ramp};
    uint32_t seed = 1;
    for (int32_t size : sizes) {
        for (Fill fill : fills) {
            std::vector<uint8_t> frame = frameOf(size, fill, seed++);
            for (int shift = 0; shift < 2; ++shift) {
                const uint8_t* pixels = frame.data() + shift;
                int32_t expected = definition(pixels, size);
                EXPECT_EQ(frameChecksum(pixels, size), expected) << size;
                for (FrameChecksumPath path : runnablePaths())
                    EXPECT_EQ(frameChecksumWith(path, pixels, size), expected)
                        << nameOf(path) << " size " << size << " fill " << static_cast<int>(fill) << " shift " << shift;
            }
        }
    }
}

TEST(FrameChecksum, RandomSizesEqualDefinition) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int32_t> sizeOf(1, 300000);
    for (int round = 0; round < 12; ++round) {
        int32_t size = sizeOf(random);
        std::vector<uint8_t> frame = frameOf(size, Fill::random, random());
        int32_t expected = definition(frame.data(), size);
        for (FrameChecksumPath path : runnablePaths())
            EXPECT_EQ(frameChecksumWith(path, frame.data(), size), expected) << nameOf(path) << " size " << size;
    }
}

}  // namespace
