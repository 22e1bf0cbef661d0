#include "client/picture/pixel_format.h"

namespace {

struct FormatName {
    PixelFormat format;
    const char* name;
    const char* nutCode;
};

constexpr FormatName formats[] = {
    {PixelFormat::bgra, "bgra", "BGRA"},
    {PixelFormat::yuv420p, "yuv420p", "I420"},
    {PixelFormat::nv12, "nv12", "NV12"},
    {PixelFormat::yuv422p, "yuv422p", "Y42B"},
};

const FormatName& entryOf(PixelFormat format) {
    for (const FormatName& f : formats) {
        if (f.format == format) return f;
    }
    return formats[0];
}

}  // namespace

const char* pixelFormatName(PixelFormat format) { return entryOf(format).name; }
const char* nutCodeOf(PixelFormat format) { return entryOf(format).nutCode; }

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
    switch (matrix) {
        case ColourMatrix::bt601:
            return "bt601";
        case ColourMatrix::bt709:
            return "bt709";
        default:
            return "auto";
    }
}

bool matrixNamed(const std::string& name, ColourMatrix& matrix) {
    if (name == "bt709") {
        matrix = ColourMatrix::bt709;
    } else if (name == "bt601") {
        matrix = ColourMatrix::bt601;
    } else if (name == "auto") {
        matrix = ColourMatrix::automatic;
    } else {
        return false;
    }
    return true;
}

const char* rangeName(ColourRange range) { return range == ColourRange::full ? "full" : "limited"; }

bool rangeNamed(const std::string& name, ColourRange& range) {
    if (name == "limited" || name == "tv") {
        range = ColourRange::limited;
    } else if (name == "full" || name == "pc") {
        range = ColourRange::full;
    } else {
        return false;
    }
    return true;
}

int32_t PictureLayout::chromaHeight() const {
    if (!isYuv()) return 0;
    return format == PixelFormat::yuv422p ? height : (height + 1) / 2;
}

int64_t PictureLayout::chromaPlaneBytes() const {
    const int64_t plane = int64_t{chromaWidth()} * chromaHeight();
    return format == PixelFormat::nv12 ? 2 * plane : plane;
}

int64_t PictureLayout::frameBytes() const {
    switch (format) {
        case PixelFormat::bgra:
            return lumaBytes();
        case PixelFormat::nv12:
            return lumaBytes() + chromaPlaneBytes();
        default:
            return lumaBytes() + 2 * chromaPlaneBytes();
    }
}

ColourMatrix matrixFor(ColourMatrix asked, int32_t height) {
    if (asked != ColourMatrix::automatic) return asked;
    return height >= 720 ? ColourMatrix::bt709 : ColourMatrix::bt601;
}

std::string encoderTagsOf(ColourMatrix matrix, ColourRange range) {
    // SD pictures are tagged as the SMPTE 170M standard does (BT.601's
    // matrix); the primaries and transfer follow the matrix, as players
    // assume for untagged pictures of that size.
    const std::string space = matrix == ColourMatrix::bt709 ? "bt709" : "smpte170m";
    return "-colorspace " + space + " -color_primaries " + space + " -color_trc " + space + " -color_range " +
           (range == ColourRange::full ? "pc" : "tv");
}
