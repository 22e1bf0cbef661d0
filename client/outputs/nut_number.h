// NUT's variable length numbers, which the muxer and the index both write.
#pragma once

#include <cstdint>
#include <vector>

// The format's variable length numbers: 7 bits a byte, most significant
// group first, the top bit set on every byte but the last ("v"); signed
// values map 0, 1, -1, 2, -2 ... onto 0, 1, 2, 3, 4 ... ("s").
void putNutNumber(std::vector<unsigned char>& out, uint64_t value);
void putNutSigned(std::vector<unsigned char>& out, int64_t value);
