// The client's test for the plug-in's filler frames: a frame of 0x0A bytes
// anywhere, one of 0xFF bytes outside the segment, each with the packed row
// length, is filler; a rendered picture that only looks like one is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/pull/filler_frame.h"
#include "common/synthetic_timeline.h"

namespace {

// Builds small frames in memory and asks fillerOf what kind of filler each one is, then checks the
// words fillerStopText gives for the answer. flat, pixels, synthetic and withByte make the frames,
// from uniform fills to rendered pictures and fills with one byte changed. The picture is 6 by 4
// pixels, so a packed frame is 96 bytes, and the segment has 50 frames. A case's frame number
// matters as much as its bytes, since the same 0xFF fill is a white picture inside the segment and
// filler outside it.
constexpr int32_t width = 6;
constexpr int32_t height = 4;
constexpr int32_t frameCount = 50;
constexpr int32_t packedRow = width * 4;

// A row longer than packedRow makes the larger buffer of a host with padded rows; the padding gets
// the same value as the pixels.
std::vector<unsigned char> flat(unsigned char value, int32_t row = packedRow) {
    return std::vector<unsigned char>(static_cast<size_t>(row) * height, value);
}

// Every pixel the same four bytes.
std::vector<unsigned char> pixels(uint32_t bgra) {
    // memcpy stores the value in the machine's byte order. On a little-endian machine 0xFF0A0A0A
    // becomes 0A 0A 0A FF, with alpha last.
    std::vector<unsigned char> bytes(static_cast<size_t>(packedRow) * height);
    for (size_t i = 0; i < bytes.size(); i += 4) std::memcpy(&bytes[i], &bgra, 4);
    return bytes;
}

std::vector<unsigned char> synthetic(int32_t frame) {
    std::vector<unsigned char> bytes(static_cast<size_t>(packedRow) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The name before :: is looked up among namespaces and types only, so this finds the
            // namespace although the function around it is also called synthetic.
            const uint32_t p = synthetic::pixel(frame, x, y);
            // The last pixel, x 5 and y 3, starts at 3 * 24 + 20 = 92 and ends exactly at the
            // frame's 96 bytes.
            std::memcpy(&bytes[static_cast<size_t>(y) * packedRow + 4 * x], &p, 4);
        }
    }
    return bytes;
}

// Takes its bytes by value, so the caller's frame stays as it was. The index is not checked and
// must be below the size.
std::vector<unsigned char> withByte(std::vector<unsigned char> bytes, size_t at, unsigned char value) {
    bytes[at] = value;
    return bytes;
}

TEST(ClientFiller, FillerFramesAndTheRenderedFramesThatLookLikeThem) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int32_t rowBytes;
        int32_t frame;
        Filler expected;
        // The two defaults stand last so that most cases can leave them out. A case that sets
        // frameBytes has to write SIZE_MAX here first.
        size_t available = SIZE_MAX;  // SIZE_MAX: the bytes given
        int32_t frameBytes = -1;      // -1: height * rowBytes
    };
    // Index 95, the final byte: a test that stopped short of the end would take that frame for
    // filler.
    const size_t last = static_cast<size_t>(packedRow) * height - 1;
    const Case cases[] = {
        {"0x0A filler", flat(0x0A), packedRow, 7, Filler::alreadyRead},
        {"0x0A filler at frame 0", flat(0x0A), packedRow, 0, Filler::alreadyRead},
        {"0x0A filler outside the segment", flat(0x0A), packedRow, -3, Filler::alreadyRead},
        {"0xFF past the segment's end", flat(0xFF), packedRow, frameCount, Filler::pastEnd},
        {"0xFF before the segment", flat(0xFF), packedRow, -1, Filler::pastEnd},
        {"0xFF far past the end", flat(0xFF), packedRow, INT32_MAX, Filler::pastEnd},
        // A white picture inside the segment is a white picture.
        {"white frame inside the segment", flat(0xFF), packedRow, frameCount - 1, Filler::none},
        {"white frame at frame 0", flat(0xFF), packedRow, 0, Filler::none},
        // A flat near-black carries its own alpha.
        {"0x0A colour, opaque", pixels(0xFF0A0A0Au), packedRow, 7, Filler::none},
        {"0x0A colour, alpha 0", pixels(0x000A0A0Au), packedRow, 7, Filler::none},
        {"one other byte, the last", withByte(flat(0x0A), last, 0x0B), packedRow, 7, Filler::none},
        {"one other byte, the first", withByte(flat(0x0A), 0, 0x09), packedRow, 7, Filler::none},
        {"white with one other byte past the end", withByte(flat(0xFF), last, 0xFE), packedRow, frameCount,
         Filler::none},
        {"a rendered frame", synthetic(7), packedRow, 7, Filler::none},
        {"a rendered frame past the end", synthetic(60), packedRow, 60, Filler::none},
        // The plug-in fills with the packed row length; a host's wider rows are its own.
        {"0x0A bytes with a host's wide rows", flat(0x0A, packedRow + 8), packedRow + 8, 7, Filler::none},
        {"0x0A bytes, frameBytes not the frame's", flat(0x0A), packedRow, 7, Filler::none, SIZE_MAX,
         packedRow * (height - 1)},
        {"no bytes to look at", flat(0x0A), packedRow, 7, Filler::none, 0},
        // A section smaller than the frame held the fill as far as it went.
        {"0x0A fill cut by a small payload", flat(0x0A), packedRow, 7, Filler::alreadyRead, 10},
    };
    for (const Case& c : cases) {
        // The one case that sets this gives 72, three rows where the picture has four, and must
        // not count as filler although its bytes are all 0x0A.
        const int32_t frameBytes = c.frameBytes >= 0 ? c.frameBytes : c.rowBytes * height;
        const FrameShape shape{width, height, c.rowBytes, frameBytes};
        // May be less than the buffer holds: with 10, the ten bytes decide and the frame is still
        // filler; with 0 there is nothing to judge by and the answer is none.
        const size_t available = c.available == SIZE_MAX ? c.bytes.size() : c.available;
        EXPECT_EQ(fillerOf(c.bytes.data(), available, shape, c.frame, frameCount), c.expected) << c.what;
    }
    // With zeros throughout, the row length still equals width * 4 and the frame bytes still equal
    // height times the row, so those comparisons alone would not rule this shape out. Real 0x0A
    // bytes are passed with it, so the answer cannot come from an empty buffer.
    const FrameShape noSize{0, 0, 0, 0};
    const std::vector<unsigned char> fill = flat(0x0A);
    EXPECT_EQ(fillerOf(fill.data(), fill.size(), noSize, 7, frameCount), Filler::none) << "no frame size";
    EXPECT_EQ(fillerOf(nullptr, 0, FrameShape{width, height, packedRow, packedRow * height}, 7, frameCount),
              Filler::none);
}

TEST(ClientFiller, TheStopTextSaysWhichFrameWhyAndWhatToDo) {
    // One frame held checks the singular, "the 1 frame before it"; the call with 3 below checks
    // the plural. The last argument, true, brings in the sentence about audio.
    const std::string read = fillerStopText(Filler::alreadyRead, 1, 200, 1, true);
    for (const char* part : {"frame 1 came back as a filler frame (every byte 0x0A)", "serves frames in order",
                             "already read past frame 1", "the output holds the 1 frame before it",
                             "The audio of the frames before it may be silence", "stop serving and export again",
                             "turn on \"Random acces\"", "--allow-filler"}) {
        EXPECT_NE(read.find(part), std::string::npos) << part << "\n" << read;
    }
    const std::string videoOnly = fillerStopText(Filler::alreadyRead, 5, 200, 3, false);
    EXPECT_NE(videoOnly.find("the 3 frames before it"), std::string::npos) << videoOnly;
    // The search is for the bare word, so a pull without audio must not mention it anywhere in
    // lower case.
    EXPECT_EQ(videoOnly.find("audio"), std::string::npos) << videoOnly;
    // With no frame held, the text has its own wording instead of counting 0 frames.
    EXPECT_NE(fillerStopText(Filler::alreadyRead, 3, 200, 0, false).find("stopped there, before any frame."),
              std::string::npos);
    // The range comes from the count: 200 frames end at 199, so frame 300 lies outside.
    const std::string past = fillerStopText(Filler::pastEnd, 300, 200, 2, false);
    for (const char* part : {"frame 300 came back as a filler frame (every byte 0xFF)", "past the export's end",
                             "200 frames, 0 to 199", "--allow-filler"}) {
        EXPECT_NE(past.find(part), std::string::npos) << part << "\n" << past;
    }
}

}  // namespace
