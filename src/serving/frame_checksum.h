// The log's fingerprint of a served frame: the WeightedChecksum of the first
// three bytes of every 4-byte pixel, in pixel order, the fourth (alpha) byte
// skipped. Byte values make every product and partial sum non-negative, so
// the sum is formed exactly in 64-bit integers over each run of 65536
// weights and reduced modulo 65537 once per run; the inner loop uses the
// widest vector instructions the running processor has (checked once, at
// the first call). The value is identical to feeding the bytes one by one
// to WeightedChecksum. Free functions, no state beyond the one-time choice;
// any thread may call them.
#pragma once

#include <cstdint>

// Checksum of `pixelCount` pixels of 4 bytes from `pixels`; 0 for none.
int32_t frameChecksum(const uint8_t* pixels, int32_t pixelCount);

// The implementations, so that tests and the bench can run each one that
// the processor supports; frameChecksum uses the last available of these.
enum class FrameChecksumPath { plain, sse2, avx2 };
bool frameChecksumPathRuns(FrameChecksumPath path);
// Precondition: frameChecksumPathRuns(path).
int32_t frameChecksumWith(FrameChecksumPath path, const uint8_t* pixels, int32_t pixelCount);
