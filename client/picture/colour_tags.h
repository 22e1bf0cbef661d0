// The colour of the client's YUV pictures as a container or an encoder tags
// it: the matrix, primaries and transfer as ITU-T H.273 numbers them (the
// numbers Matroska's Colour element, H.264 and HEVC carry) and as ffmpeg
// names them, the range, and where the chroma samples sit. One table, so
// that the tags a Matroska stream carries and the encoder options pull
// prints for NUT and raw video always say the same. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "client/picture/pixel_format.h"

// One H.273 code point and ffmpeg's name for it.
struct ColourCode {
    uint8_t code;
    const char* name;
};

struct ColourTags {
    ColourCode matrix;
    ColourCode primaries;
    ColourCode transfer;
    ColourRange range = ColourRange::limited;
    // Chroma subsampling as Matroska counts it: the samples left out after
    // each one kept, across and down (1 and 1 for 4:2:0, 1 and 0 for 4:2:2).
    uint8_t subsamplingAcross = 0;
    uint8_t subsamplingDown = 0;
    // Chroma siting as Matroska numbers it: across 1 (on the left luma
    // sample) or 2 (half-way), down 1 (on the top luma row) or 2 (half-way);
    // and ffmpeg's name of the place ("left", "topleft").
    uint8_t sitingAcross = 0;
    uint8_t sitingDown = 0;
    const char* chromaLocation = "";
};

// The tags of pictures converted with this matrix (bt601 or bt709, as
// matrixFor chose it) and range into a YUV format, `height` lines high.
// BT.709 pictures have BT.709 primaries and transfer. BT.601 pictures are
// tagged as SMPTE 170M describes them (its matrix and transfer), with the
// primaries of their line system: those of BT.470 System B/G for a
// 625-line picture (576 lines, or 288), SMPTE 170M's for any other height.
ColourTags colourTagsOf(PixelFormat format, ColourMatrix matrix, ColourRange range, int32_t height);

// The ffmpeg output options that tag an encode with these tags, for pictures
// that come without them (NUT and raw video carry none): for BT.709,
// limited range, "-colorspace bt709 -color_primaries bt709 -color_trc bt709
// -color_range tv".
std::string encoderTagsOf(const ColourTags& tags);
std::string encoderTagsOf(ColourMatrix matrix, ColourRange range, int32_t height);
