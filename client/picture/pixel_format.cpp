/*
 * Maps pixel formats, matrices and ranges to names and back through constant tables, and works out
 * the plane and frame sizes of a converted picture. One table per kind serves the lookup, the
 * parser and the list of names, so a new row reaches all three. Lookups by value take the first
 * matching row, so row order matters. The sizes build on one another: frameBytes adds the chroma
 * planes to the luma, and those follow from the chroma width and height.
 */
#include "client/picture/pixel_format.h"

namespace {

struct FormatName {
    PixelFormat format;
    const char* name;
    const char* fourcc;
};

constexpr FormatName formats[] = {
    {PixelFormat::bgra, "bgra", "BGRA"},
    {PixelFormat::yuv420p, "yuv420p", "I420"},
    {PixelFormat::nv12, "nv12", "NV12"},
    {PixelFormat::yuv422p, "yuv422p", "Y42B"},
};

struct MatrixName {
    ColourMatrix matrix;
    const char* name;
};

constexpr MatrixName matrices[] = {
    {ColourMatrix::automatic, "auto"},
    {ColourMatrix::bt709, "bt709"},
    {ColourMatrix::bt601, "bt601"},
};

struct RangeName {
    ColourRange range;
    const char* name;
};

// Each range's own name first (rangeName gives it), then ffmpeg's word.
constexpr RangeName ranges[] = {
    {ColourRange::limited, "limited"},
    {ColourRange::limited, "tv"},
    {ColourRange::full, "full"},
    {ColourRange::full, "pc"},
};

const FormatName& entryOf(PixelFormat format) {
    for (const FormatName& f : formats) {
        if (f.format == format) return f;
    }
    // A value without a row falls back to bgra, so callers get a valid entry for any input.
    return formats[0];
}

}  // namespace

const char* pixelFormatName(PixelFormat format) { return entryOf(format).name; }
const char* fourccOf(PixelFormat format) { return entryOf(format).fourcc; }

// The match is exact, case included. On false, format is left untouched, so a value the caller set
// beforehand survives.
bool pixelFormatNamed(const std::string& name, PixelFormat& format) {
    for (const FormatName& f : formats) {
        if (name == f.name) {
            format = f.format;
            return true;
        }
    }
    return false;
}

const char* matrixName(ColourMatrix matrix) {
    for (const MatrixName& m : matrices) {
        if (m.matrix == matrix) return m.name;
    }
    return matrices[0].name;
}

bool matrixNamed(const std::string& name, ColourMatrix& matrix) {
    for (const MatrixName& m : matrices) {
        if (name == m.name) {
            matrix = m.matrix;
            return true;
        }
    }
    return false;
}

const char* rangeName(ColourRange range) {
    for (const RangeName& r : ranges) {
        if (r.range == range) return r.name;
    }
    return ranges[0].name;
}

bool rangeNamed(const std::string& name, ColourRange& range) {
    for (const RangeName& r : ranges) {
        if (name == r.name) {
            range = r.range;
            return true;
        }
    }
    return false;
}

std::vector<std::string> pixelFormatNames() {
    std::vector<std::string> names;
    for (const FormatName& f : formats) names.push_back(f.name);
    return names;
}

std::vector<std::string> matrixNames() {
    std::vector<std::string> names;
    for (const MatrixName& m : matrices) names.push_back(m.name);
    return names;
}

std::vector<std::string> rangeNames() {
    std::vector<std::string> names;
    for (const RangeName& r : ranges) names.push_back(r.name);
    return names;
}

int32_t PictureLayout::chromaHeight() const {
    if (!isYuv()) return 0;
    // Rounding up gives an odd last line its own chroma row: 5 lines make 3 rows, while yuv422p
    // keeps all 5.
    return format == PixelFormat::yuv422p ? height : (height + 1) / 2;
}

int64_t PictureLayout::chromaPlaneBytes() const {
    // Widened before multiplying, so the product is not computed in 32 bits.
    const int64_t plane = int64_t{chromaWidth()} * chromaHeight();
    // The interleaved plane holds two bytes for each chroma position.
    return format == PixelFormat::nv12 ? 2 * plane : plane;
}

int64_t PictureLayout::frameBytes() const {
    switch (format) {
        case PixelFormat::bgra:
            return lumaBytes();
        case PixelFormat::nv12:
            return lumaBytes() + chromaPlaneBytes();
        default:
            // Two separate chroma planes: 5 by 3 pixels in yuv420p take 15 + 2 * (3 * 2) = 27
            // bytes.
            return lumaBytes() + 2 * chromaPlaneBytes();
    }
}

ColourMatrix matrixFor(ColourMatrix asked, int32_t height) {
    // An explicit choice wins at any height, so the result is never automatic.
    if (asked != ColourMatrix::automatic) return asked;
    return height >= 720 ? ColourMatrix::bt709 : ColourMatrix::bt601;
}
