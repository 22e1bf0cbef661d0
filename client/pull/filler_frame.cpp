/*
 * Decides from a frame's shape, place and bytes whether the plug-in answered with filler, and
 * words the message for a command that stops on it. fillerOf runs its cheap shape tests before it
 * reads any pixel. Its result, when not none, is the kind that fillerStopText explains.
 */
#include "client/pull/filler_frame.h"

#include <algorithm>
#include <cstring>

namespace {

// True when all n bytes (n > 0) hold value; stops at the first that differs.
bool allBytes(const unsigned char* bytes, size_t n, unsigned char value) {
    // Every byte equals its neighbour and the first is value.
    return n > 0 && bytes[0] == value && std::memcmp(bytes, bytes + 1, n - 1) == 0;
}

std::string framesText(int32_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

Filler fillerOf(const unsigned char* pixels, size_t available, const FrameShape& shape, int32_t frame,
                int32_t frameCount) {
    if (pixels == nullptr || shape.width <= 0 || shape.height <= 0) return Filler::none;
    // The plug-in fills with the packed row and frame length; a frame the
    // host rendered with another row length is not a fill.
    const int64_t row = int64_t{shape.width} * 4;
    // For 1920x1080 the row must be 7680 bytes and the frame 8294400; padded rows rule filler out.
    if (shape.rowBytes != row || shape.frameBytes != row * shape.height) return Filler::none;
    // Never reads beyond what is there. A short buffer is judged by the bytes it has, and an empty
    // one is no filler.
    const size_t bytes = std::min<size_t>(static_cast<size_t>(shape.frameBytes), available);
    // Tested wherever the frame lies, unlike the 0xFF fill below, which inside the segment could
    // be a white picture.
    if (allBytes(pixels, bytes, alreadyReadFill)) return Filler::alreadyRead;
    const bool outside = frame < 0 || frame >= frameCount;
    if (outside && allBytes(pixels, bytes, pastEndFill)) return Filler::pastEnd;
    return Filler::none;
}

// Every kind but pastEnd gets the already-read text, so call it only for a frame that fillerOf
// found to be filler.
std::string fillerStopText(Filler kind, int32_t frame, int32_t frameCount, int32_t framesBefore, bool audio) {
    const std::string which = "frame " + std::to_string(frame);
    // Both variants end in a space, because more text is joined straight on.
    const std::string kept = framesBefore > 0
                                 ? "stopped there; the output holds the " + framesText(framesBefore) + " before it. "
                                 : std::string("stopped there, before any frame. ");
    if (kind == Filler::pastEnd) {
        // Frames count from 0: a segment of 100 frames reads "100 frames, 0 to 99".
        return which + " came back as a filler frame (every byte 0xFF), not as a picture: it lies past the " +
               "export's end (the segment has " + framesText(frameCount) + ", 0 to " + std::to_string(frameCount - 1) +
               "); " + kept + "--allow-filler passes filler frames through.";
    }
    std::string text = which +
                       " came back as a filler frame (every byte 0x0A), not as the export's picture: the plug-in "
                       "serves frames in order, and this export was already read past " +
                       which + " (by an earlier pull or another client); " + kept;
    if (audio) {
        text +=
            "The audio of the frames before it may be silence: audio the plug-in has read past comes back as "
            "silence, which no reply tells from the export's own. ";
    }
    return text +
           "To read the export again, stop serving and export again, or turn on \"Random acces\" in the "
           "plug-in's settings for clients that re-read; --allow-filler passes filler frames through.";
}
