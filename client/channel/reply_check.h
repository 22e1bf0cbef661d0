// What the client takes from a server's block, read and checked before any
// of it is used. The server is whatever answers under the channel's name (an
// older or newer plug-in, another program, a block a second client writes
// on), so each field is read once, with a load the compiler may not repeat,
// into a local, and only the local is checked and used: against the
// section's real size, against the other fields of the same reply and
// against what the protocol allows. A failed check gives one line naming the
// field, its value and what it must be. Portable; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/shared_block.h"
#include "client/channel/channel_info.h"
#include "client/channel/frame_shape.h"

struct ReplyCheck {
    bool ok = true;
    std::string fault;  // e.g. "info reply: rate 0 (must be at least 1)"

    static ReplyCheck failed(std::string text) { return ReplyCheck{false, std::move(text)}; }
};

// The one audio frame size the client holds in memory at most: a pull keeps
// a frame's audio together until the frame is written (64 MiB: more than
// five minutes of 48 kHz stereo 16-bit audio per frame).
constexpr int64_t maxFrameAudioBytes = int64_t{64} << 20;

// A single byte of the block, loaded once.
uint8_t loadSharedByte(const SharedBlock& block, size_t offset);
// The block's four magic bytes as text, unprintable ones as \xNN.
std::string magicText(int32_t magic);

// The protocol version the block carries: only this client's own.
ReplyCheck checkVersion(int32_t version);

// The fields every reply keeps: the magic ("TRNL", or "GONE" when the server
// closed the channel right after answering), the version, and errorFlag,
// which the client cleared before asking. what names the reply ("video
// reply").
ReplyCheck checkReplyHeader(const SharedBlock& block, const char* what);

// The info reply's fields, checked; sectionBytes is what the mapping holds
// (VirtualQuery). The info is only filled when the check passes.
ReplyCheck readInfoReply(const SharedBlock& block, size_t sectionBytes, ChannelInfo& info);
// The checks of readInfoReply on fields already read.
ReplyCheck checkInfoReply(const ChannelInfo& info, size_t sectionBytes);

// A video reply's rowBytes and frameBytes for a stream with video, checked
// against the info and the payload (payloadBytes readable bytes). The shape
// is only filled when the check passes: then the frame lies whole in the
// payload.
ReplyCheck readVideoReply(const SharedBlock& block, const ChannelInfo& info, size_t payloadBytes, FrameShape& shape);
ReplyCheck checkVideoReply(const FrameShape& shape, size_t payloadBytes);

// The most samples one audio request may ask for: what the payload holds
// (at least 1 for an info reply that passed its check).
int32_t audioChunkSamples(const ChannelInfo& info, size_t payloadBytes);
