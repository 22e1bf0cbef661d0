// The walk over a segment, frame by frame as a player reads a clip: the
// video frame, then the audio that belongs to it, in requests no larger
// than the payload, each reply handed to a visitor while it is still in the
// section. pull and verify are such walks (client/commands/walk_commands.h).
// Portable: the channel is a ReplySource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "client/channel/frame_shape.h"
#include "client/channel/reply_source.h"
#include "client/pull/progress_line.h"

// What a walk does with each reply. The payload is the channel's section: it
// holds the reply, and no other client can ask, until the visitor returns.
// false stops the walk (an output failed, or the visitor's rule stopped it).
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    virtual bool frame(int32_t n, const unsigned char* payload, size_t available, const FrameShape& shape) = 0;
    // Audio of frame n: count samples from sample first.
    virtual bool audio(int32_t n, int32_t first, int32_t count, const unsigned char* payload, size_t bytes) = 0;
    virtual bool frameDone(int32_t n) = 0;
    // false: the walk asks for no pictures, or no audio (no output takes it).
    virtual bool wantsVideo() const { return true; }
    virtual bool wantsAudio() const { return true; }
    // Frames finished, for the progress line.
    virtual int32_t framesDone() const = 0;
};

// The segment's frames the walk takes: first to last (last < 0: to the end).
struct WalkRange {
    int32_t first = 0;
    int32_t last = -1;
};

// Walks the range (checked against the segment by the command). Progress
// lines go to show as they change. Returns exitOk or the exit code; sets
// visitorStopped when the visitor stopped the walk (then the code is
// exitCannotWrite, which the command turns into its own).
int walkSegment(ReplySource& source, WalkVisitor& visitor, ProgressLine& progress, WalkRange range,
                const std::function<void(const std::string&)>& show, bool& visitorStopped);

// Milliseconds of a steady clock, for the progress line.
int64_t nowMs();
