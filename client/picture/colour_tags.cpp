/*
 * Looks up the colour and chroma tags of a converted picture in two constant tables and spells the
 * colour ones as ffmpeg options. One table is searched by matrix and line system, the other by
 * pixel format, and colourTagsOf copies the matching rows into one ColourTags. Both encoderTagsOf
 * overloads end in the same string building, so the options come from the same rows as the tags.
 */
#include "client/picture/colour_tags.h"

namespace {

constexpr ColourCode bt709{1, "bt709"};
constexpr ColourCode bt470bg{5, "bt470bg"};
constexpr ColourCode smpte170m{6, "smpte170m"};

// The line systems of the matrices the conversion knows.
struct MatrixTags {
    ColourMatrix matrix;
    bool sixTwentyFiveLines;
    ColourCode matrixCode;
    ColourCode primaries;
    ColourCode transfer;
};

// The first two fields are the key; each pair stands once, so at most one row matches. Height
// changes only the primaries of bt601: 576 lines give bt470bg, 480 give smpte170m.
constexpr MatrixTags matrixTags[] = {
    {ColourMatrix::bt709, false, bt709, bt709, bt709},
    {ColourMatrix::bt709, true, bt709, bt709, bt709},
    {ColourMatrix::bt601, false, smpte170m, smpte170m, smpte170m},
    {ColourMatrix::bt601, true, smpte170m, bt470bg, smpte170m},
};

// Where the conversion puts the chroma of each format (colour_convert.h):
// across on the even luma samples; for 4:2:0 down half-way between the two
// rows it stands for, for 4:2:2 on every row.
struct FormatTags {
    PixelFormat format;
    uint8_t subsamplingAcross, subsamplingDown;
    uint8_t sitingAcross, sitingDown;
    const char* chromaLocation;
};

constexpr FormatTags formatTags[] = {
    {PixelFormat::yuv420p, 1, 1, 1, 2, "left"},
    {PixelFormat::nv12, 1, 1, 1, 2, "left"},
    {PixelFormat::yuv422p, 1, 0, 1, 1, "topleft"},
};

bool isSixTwentyFiveLines(int32_t height) { return height == 576 || height == 288; }

}  // namespace

ColourTags colourTagsOf(PixelFormat format, ColourMatrix matrix, ColourRange range, int32_t height) {
    // A matrix without a row, such as automatic, keeps these bt709 values.
    ColourTags tags{bt709, bt709, bt709};
    const bool sd = isSixTwentyFiveLines(height);
    for (const MatrixTags& m : matrixTags) {
        if (m.matrix == matrix && m.sixTwentyFiveLines == sd) {
            tags.matrix = m.matrixCode;
            tags.primaries = m.primaries;
            tags.transfer = m.transfer;
        }
    }
    tags.range = range;
    // bgra has no row, so its subsampling and siting stay 0.
    for (const FormatTags& f : formatTags) {
        if (f.format == format) {
            tags.subsamplingAcross = f.subsamplingAcross;
            tags.subsamplingDown = f.subsamplingDown;
            tags.sitingAcross = f.sitingAcross;
            tags.sitingDown = f.sitingDown;
            tags.chromaLocation = f.chromaLocation;
        }
    }
    return tags;
}

std::string encoderTagsOf(const ColourTags& tags) {
    return std::string("-colorspace ") + tags.matrix.name + " -color_primaries " + tags.primaries.name +
           " -color_trc " + tags.transfer.name + " -color_range " + (tags.range == ColourRange::full ? "pc" : "tv");
}

std::string encoderTagsOf(ColourMatrix matrix, ColourRange range, int32_t height) {
    // The format decides only the chroma fields, which the options leave out, so yuv420p serves
    // for all.
    return encoderTagsOf(colourTagsOf(PixelFormat::yuv420p, matrix, range, height));
}
