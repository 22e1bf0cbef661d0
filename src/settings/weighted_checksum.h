// A position-weighted sum modulo 65537: weights 1, 2, ..., 65536 and again
// from 1, arithmetic on signed 32-bit values with two's complement wrap and a
// remainder that takes the sign of the dividend. Fingerprints the settings
// block, served frames in the log, and the benchmark report's check line.
// A plain value owned by whoever computes a checksum.
#pragma once

#include <cstddef>
#include <cstdint>

struct WeightedChecksum {
    int32_t sum = 0;
    int32_t count = 0;

    void reset() {
        sum = 0;
        count = 0;
    }
    void add(int32_t value) {
        uint32_t weight = static_cast<uint32_t>(count % 65536 + 1);
        uint32_t t = static_cast<uint32_t>(value) * weight + static_cast<uint32_t>(sum);
        sum = static_cast<int32_t>(t) % 65537;
        count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1);
    }
    int32_t value() const { return sum; }
};
