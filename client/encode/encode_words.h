// The words of the ffmpeg command lines an encode runs: the container from
// the output's extension, the default codec options, the colour tags that
// match the client's conversion, and the encoder options split into what
// each chunk's encoder takes (video) and what the join takes (audio).
// Pure text, for the native tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/picture/pixel_format.h"

enum class Container { unknown, mp4, mkv, mov };
using Words = std::vector<std::string>;

// From the extension, in either case: .mp4 (also .m4v), .mkv, .mov.
Container containerOf(const std::string& path);
// ffmpeg's name of the muxer: mp4, matroska, mov.
const char* muxerOf(Container container);

// x264 at CRF 18, preset medium; AAC at 192 kb/s (MP4, MOV) or FLAC (MKV).
Words defaultVideoWords();
Words defaultAudioWords(Container container);

// The pixel format and the tags of the client's conversion of pictures
// `height` lines high (colour_tags.h, the table the streams carry): matrix,
// primaries, transfer, range and chroma siting (left, as MPEG-2 and H.264
// site it).
Words colourWords(ColourMatrix matrix, ColourRange range, int32_t height);

// The encoder options after "--" in two: the options of the audio (their
// names end in ":a" or ":a:N", or are -acodec, -ab, -ar, -ac, -af, -aq,
// -an) and the rest, each with its value (the next word, unless that is an
// option itself).
void splitEncoderWords(const Words& words, Words& video, Words& audio);
// Whether the options name an audio codec or disable audio (-c:a, -acodec, -an).
bool namesAudioCodec(const Words& audio);
// The first -c:v (or -vcodec, -codec:v) value, or "libx264" when none is given.
std::string videoCodecOf(const Words& video);
