/*
 * Compares received pixels and samples with values computed from the synthetic timeline, and keeps
 * no state between calls. Both checks test the size against the available bytes before they read
 * the payload, then look for the first difference. Only after a mismatch do they read again to
 * name the content: a constant fill first, then another frame or shifted audio, and the plain
 * position last.
 */
#include "client/pull/timeline_check.h"

#include "common/synthetic_timeline.h"

namespace {

CheckResult mismatch(const std::string& detail) { return CheckResult{false, detail}; }

std::string hexByte(unsigned value) {
    const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

// "fill 0xVV" when all n bytes are the same, else empty.
std::string constantFill(const unsigned char* bytes, size_t n) {
    if (n == 0) return {};
    for (size_t i = 1; i < n; ++i) {
        if (bytes[i] != bytes[0]) return {};
    }
    return "fill " + hexByte(bytes[0]);
}

uint32_t readPixel(const unsigned char* p) {
    // Put together byte by byte, so p needs no alignment: 01 02 03 04 becomes 0x04030201.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Byte offset of the first pixel that differs from `frame`, or -1.
int64_t firstFrameDifference(const unsigned char* payload, const FrameShape& s, int32_t frame) {
    for (int32_t y = 0; y < s.height; ++y) {
        // Rows start rowBytes apart; padding behind width * 4 is not compared.
        const unsigned char* row = payload + static_cast<size_t>(y) * s.rowBytes;
        for (int32_t x = 0; x < s.width; ++x) {
            if (readPixel(row + 4 * x) != synthetic::pixel(frame, x, y)) {
                return int64_t{y} * s.rowBytes + 4 * x;
            }
        }
    }
    return -1;
}

// A negative sample stands for silence, which is zero in every byte for 8-bit audio as well.
bool sampleMatches(const unsigned char* bytes, int64_t sample, const AudioShape& shape, int32_t align) {
    for (int32_t b = 0; b < align; ++b) {
        uint8_t expected =
            sample < 0 ? 0
                       : synthetic::sampleByte(static_cast<int32_t>(sample), shape.bitsPerSample, shape.channels, b);
        if (bytes[b] != expected) return false;
    }
    return true;
}

// The export sample whose bytes these are, as far as the bytes tell: 16-bit
// stereo carries the whole number, the other formats its low bits only,
// which are completed from `near`.
int64_t decodeSample(const unsigned char* bytes, const AudioShape& shape, int64_t near) {
    uint32_t low = bytes[0];
    uint32_t bits = 8;
    // 8-bit mono has a single byte per sample, so bytes[1] would already belong to the next one.
    if (shape.bitsPerSample == 16 || shape.channels == 2) {
        low |= uint32_t{bytes[1]} << 8;
        bits = 16;
    }
    if (shape.bitsPerSample == 16 && shape.channels == 2) {
        return int64_t{static_cast<int32_t>(low | (uint32_t{bytes[2]} | uint32_t{bytes[3]} << 8) << 16)};
    }
    int64_t span = int64_t{1} << bits;
    // Rounds near down to a multiple of span; the second remainder keeps this right below zero.
    // With 8 bits, near 1000 gives base 768, and a low byte of 10 gives sample 778; near -3 gives
    // base -256.
    int64_t base = near - (near % span + span) % span;
    return base + low;
}

}  // namespace

CheckResult checkFrame(const unsigned char* payload, size_t available, const FrameShape& s, int32_t hostFrame) {
    if (s.width <= 0 || s.height <= 0) return mismatch("no frame size");
    if (s.rowBytes < s.width * 4) return mismatch("rowBytes " + std::to_string(s.rowBytes) + " below width*4");
    if (int64_t{s.frameBytes} != int64_t{s.rowBytes} * s.height) {
        return mismatch("frameBytes " + std::to_string(s.frameBytes) + " is not height*rowBytes");
    }
    // The last row needs its pixels but not its padding: 100 x 50 with rowBytes 416 needs 49 * 416
    // + 400 = 20784 bytes, not 20800.
    int64_t needed = int64_t{s.height - 1} * s.rowBytes + int64_t{s.width} * 4;
    if (needed > static_cast<int64_t>(available)) {
        return mismatch("frame cut: the payload holds " + std::to_string(available) + " of " + std::to_string(needed) +
                        " bytes");
    }
    int64_t difference = firstFrameDifference(payload, s, hostFrame);
    if (difference < 0) return {};
    std::string fill = constantFill(payload, static_cast<size_t>(needed));
    if (!fill.empty()) return mismatch(fill);
    // Another frame of the timeline? Its low 16 bits are in the first pixel.
    int32_t low = payload[0] | payload[1] << 8;
    // The upper 16 bits are borrowed from hostFrame: for 70000 (0x11170) and a low part of 0x1169
    // the candidate is 69993. It is reported only if the whole picture matches it.
    int32_t other = static_cast<int32_t>((static_cast<uint32_t>(hostFrame) & ~0xFFFFu) | static_cast<uint32_t>(low));
    if (firstFrameDifference(payload, s, other) < 0) return mismatch("holds frame " + std::to_string(other));
    // The offset counts row padding, so rowBytes splits it: byte 5000 at rowBytes 416 is row 12,
    // pixel 2.
    int64_t y = difference / s.rowBytes;
    int64_t x = difference % s.rowBytes / 4;
    return mismatch("first difference at byte " + std::to_string(difference) + " (row " + std::to_string(y) +
                    ", pixel " + std::to_string(x) + ")");
}

CheckResult checkAudio(const unsigned char* payload, size_t available, const AudioShape& shape, int32_t first,
                       int32_t count, int64_t segmentFirstSample) {
    const int32_t align = shape.channels * shape.bitsPerSample / 8;
    // An empty range has nothing to contradict and passes.
    if (count <= 0 || align <= 0) return {};
    int64_t needed = int64_t{count} * align;
    if (needed > static_cast<int64_t>(available)) {
        return mismatch("the payload holds " + std::to_string(available) + " of " + std::to_string(needed) + " bytes");
    }
    // Export sample of segment sample r, or -1 where silence is expected.
    auto expectedSample = [&](int64_t r) -> int64_t {
        // r counts from the segment's start. Samples outside the segment, or before the export's
        // sample 0, must be silent: with segmentFirstSample -100, that is r 0 to 99.
        if (r >= shape.endSample || r < 0) return -1;
        int64_t s = segmentFirstSample + r;
        return s < 0 ? -1 : s;
    };
    int32_t bad = -1;
    for (int32_t i = 0; i < count && bad < 0; ++i) {
        if (!sampleMatches(payload + static_cast<size_t>(i) * align, expectedSample(int64_t{first} + i), shape,
                           align)) {
            bad = i;
        }
    }
    if (bad < 0) return {};
    std::string fill = constantFill(payload, static_cast<size_t>(needed));
    if (fill == "fill 0x00") return mismatch("silence");
    if (!fill.empty()) return mismatch(fill);
    // The timeline's audio from some other sample on?
    int64_t start = decodeSample(payload, shape, segmentFirstSample + first);
    bool shifted = true;
    for (int32_t i = 0; i < count && shifted; ++i) {
        shifted = sampleMatches(payload + static_cast<size_t>(i) * align, start + i, shape, align);
    }
    // Turned back into a segment sample, to compare with first: start 48500 in a segment that
    // begins at 48000 is reported as 500.
    if (shifted) return mismatch("holds samples from " + std::to_string(start - segmentFirstSample));
    return mismatch("first difference at sample " + std::to_string(int64_t{first} + bad));
}
