// The pixel formats a pull can hand on, and the colour conversion that makes
// them from the channel's 8-bit BGRA: which matrix and range, how the
// planes lie in a frame, and the names ffmpeg and the NUT format know them
// by. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PixelFormat { bgra, yuv420p, nv12, yuv422p };
enum class ColourMatrix { automatic, bt601, bt709 };
enum class ColourRange { limited, full };

// The format's name as ffmpeg's -pix_fmt takes it; parsed back by
// pixelFormatNamed (false for a name it does not know).
const char* pixelFormatName(PixelFormat format);
bool pixelFormatNamed(const std::string& name, PixelFormat& format);
// "bt709", "bt601" ("auto" for automatic).
const char* matrixName(ColourMatrix matrix);
bool matrixNamed(const std::string& name, ColourMatrix& matrix);
// "limited" or "full" (ffmpeg's "tv" and "pc" are taken too).
const char* rangeName(ColourRange range);
bool rangeNamed(const std::string& name, ColourRange& range);
// Every name the three parsers above take, in their order.
std::vector<std::string> pixelFormatNames();
std::vector<std::string> matrixNames();
std::vector<std::string> rangeNames();

// What a picture of one format looks like once converted.
struct PictureLayout {
    PixelFormat format = PixelFormat::bgra;
    int32_t width = 0;
    int32_t height = 0;

    PictureLayout(PixelFormat f, int32_t w, int32_t h) : format(f), width(w), height(h) {}
    bool isYuv() const { return format != PixelFormat::bgra; }
    // Chroma samples across and down: half the luma's (rounded up) where
    // the format subsamples, as ffmpeg lays out odd sizes.
    int32_t chromaWidth() const { return isYuv() ? (width + 1) / 2 : 0; }
    int32_t chromaHeight() const;
    // Bytes of the luma plane (all of the picture for bgra).
    int64_t lumaBytes() const { return int64_t{width} * height * (isYuv() ? 1 : 4); }
    // Bytes of one chroma plane; of the interleaved one for nv12.
    int64_t chromaPlaneBytes() const;
    int64_t frameBytes() const;
};

// The matrix a picture of this many lines gets when none is asked for:
// BT.709 from 720 lines up, BT.601 below.
ColourMatrix matrixFor(ColourMatrix asked, int32_t height);

// The FourCC of a raw picture of this format, as ffmpeg's readers of NUT
// and Matroska map it to a pixel format: "BGRA", "I420", "NV12", "Y42B".
const char* fourccOf(PixelFormat format);
// The NUT format's code of a raw picture: its FourCC.
inline const char* nutCodeOf(PixelFormat format) { return fourccOf(format); }
