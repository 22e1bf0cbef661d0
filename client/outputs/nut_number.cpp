/*
 * Encodes integers as NUT's variable length numbers at the end of the caller's vector.
 */
#include "client/outputs/nut_number.h"

void putNutNumber(std::vector<unsigned char>& out, uint64_t value) {
    // Ten groups hold 64 bits; stopping there keeps the shift below 64.
    int groups = 1;
    while (groups < 10 && (value >> (7 * groups)) != 0) ++groups;
    // 300 becomes 0x82, 0x2C.
    for (int g = groups - 1; g > 0; --g) out.push_back(static_cast<unsigned char>(0x80 | ((value >> (7 * g)) & 0x7F)));
    out.push_back(static_cast<unsigned char>(value & 0x7F));
}

void putNutSigned(std::vector<unsigned char>& out, int64_t value) {
    putNutNumber(out, value > 0 ? 2 * static_cast<uint64_t>(value) - 1 : 2 * (0 - static_cast<uint64_t>(value)));
}
