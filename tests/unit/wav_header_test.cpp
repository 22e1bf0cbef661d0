// The canonical 44-byte WAV header of common/wav_header.h, which the
// plug-in's WAV file and the client's share: its bytes, and its size fields
// at the 32-bit boundary.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/wav_header.h"

TEST(WavHeader, CanonicalBytesOfStereo16BitAt48kHz) {
    const unsigned char expected[44] = {
        'R',  'I',  'F', 'F', 0x24, 0x1E, 0,    0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,   0,    0, 0, 1, 0, 2, 0,
        0x80, 0xBB, 0,   0,   0x00, 0xEE, 0x02, 0, 4,   0,   16,  0,   'd', 'a', 't', 'a', 0x00, 0x1E, 0, 0,
    };
    auto header = wavHeader(48000, 2, 16, 7680);
    EXPECT_EQ(std::memcmp(header.data(), expected, sizeof expected), 0);
}

// Past 4 GiB the sizes hold 0xFFFFFFFF (a finished file then becomes RF64).
TEST(WavHeader, SizesAtThe32BitBoundary) {
    auto u32 = [](const std::array<unsigned char, wavHeaderBytes>& h, size_t at) {
        return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t{h[at + 3]} << 24;
    };
    struct Row {
        uint64_t data;
        uint32_t riff, dataField;
    } rows[] = {
        {0xFFFFFFDAu, 0xFFFFFFFEu, 0xFFFFFFDAu},
        {0xFFFFFFDBu, 0xFFFFFFFFu, 0xFFFFFFDBu},  // odd: with its pad byte the RIFF size passes the top
        {0xFFFFFFDCu, 0xFFFFFFFFu, 0xFFFFFFDCu},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x100000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Row& r : rows) {
        auto header = wavHeader(48000, 2, 16, r.data);
        EXPECT_EQ(u32(header, 4), r.riff) << r.data;
        EXPECT_EQ(u32(header, 40), r.dataField) << r.data;
    }
}
