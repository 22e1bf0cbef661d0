// The plug-in's filler frames, told from the frames the host rendered. The
// plug-in serves in order: a frame at or before the last one it read (other
// than the cached first frame of a segment, and the first frame again after
// the last) is answered with every byte 0x0A, a frame past the export's end
// with every byte 0xFF, both with the packed row length (width * 4). The
// reply carries nothing else that tells, so the test is the whole frame's
// bytes together with the reply's shape and the frame's place.
//
// Pure functions, for the pull and the frames command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/channel/frame_shape.h"

enum class Filler {
    none,
    alreadyRead,  // every byte 0x0A: the export was read past this frame
    pastEnd,      // every byte 0xFF: past the export's end
};

constexpr unsigned char alreadyReadFill = 0x0A;
constexpr unsigned char pastEndFill = 0xFF;

// What the reply to a request for the segment's frame `frame` is. pixels
// holds `available` readable bytes of the frame as served (rows of
// shape.rowBytes); frameCount is the segment's.
//
// A rendered frame is never taken for filler in practice:
// - 0x0A filler needs all four bytes of every pixel to be 10, the alpha
//   byte too: a picture of one colour at an opacity of 10/255 over the whole
//   frame. A flat near-black (a fade) carries its own alpha (opaque 0xFF, or
//   0 from a host that leaves alpha unset) and passes, as does any picture
//   with one pixel of another value.
// - 0xFF filler is opaque white, which a real picture can well be; it counts
//   only for a frame outside the segment (0 to frameCount - 1), where the
//   plug-in has nothing to render. A pull never asks there.
// The scan stops at the first byte that differs, at the first byte for
// nearly every rendered frame, so a real frame costs next to nothing; only
// a filler frame is read through.
Filler fillerOf(const unsigned char* pixels, size_t available, const FrameShape& shape, int32_t frame,
                int32_t frameCount);

// The stderr text for the first filler frame that stopped a command: which
// frame, why, and what to do. framesBefore: frames already written; audio:
// the command also took the frames' audio.
std::string fillerStopText(Filler kind, int32_t frame, int32_t frameCount, int32_t framesBefore, bool audio);
