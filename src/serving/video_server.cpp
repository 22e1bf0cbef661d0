#include "serving/video_server.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "log/format_text.h"
#include "serving/frame_checksum.h"
#include "settings/compile_settings.h"
#include "host_api/export_format.h"

namespace {

int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

bool logging() { return compileSettings().createLog == 1; }

// The log's numbers are 32-bit; a frame past either end of that range is
// written as the bound it lies beyond.
int32_t logged(int64_t frame) { return saturateToInt32(frame); }

bool inHostRange(int64_t frame) {
    return frame >= std::numeric_limits<int32_t>::min() && frame <= std::numeric_limits<int32_t>::max();
}

}  // namespace

VideoServer::VideoServer(const HostCallbacks& host, const CompileRecord& record, DiagLog& log)
    : host_(host),
      record_(record),
      log_(log),
      lastFrameRead_(wrap(int64_t{record.firstFrame} - 1)),
      firstFrame_(record.firstFrame),
      lastFrame_(record.lastFrame) {}

bool VideoServer::registerFrame(int32_t frame) { return cache_.registerFrame(frame); }

void VideoServer::serveFrame(int64_t frame, IpcChannel& channel) {
    if (channel.view == nullptr) return;  // nothing to answer through
    if (compileSettings().randomAccess == 1) {
        readFrame(frame, channel);
        if (logging()) logChecksum(frame, channel);
        channel.reply();
        return;
    }
    SharedBlock& block = *channel.view;
    const int64_t next = int64_t{lastFrameRead_} + 1;
    FrameCacheSlot* slot = nullptr;
    if (frame == next) {
        normalRead(frame, channel);
    } else if (frame == firstFrame_ && lastFrameRead_ == lastFrame_) {
        if (logging()) {
            log_.writeLine(formatText("Go to StartFram (Read=%d) (LastReadframe=%d)\n", logged(frame), lastFrameRead_));
        }
        normalRead(frame, channel);
    } else if (inHostRange(frame) && (slot = cache_.find(static_cast<int32_t>(frame))) != nullptr && slot->valid == 1) {
        // The copy is served with the row length it was read with.
        int32_t bytes = std::min(slot->byteSize, channel.payloadBytes());
        storeShared(block, offsetof(SharedBlock, param2), slot->rowBytes);
        block.param3 = bytes;
        std::memcpy(block.payload(), slot->copy, static_cast<size_t>(bytes));
        channel.reply();
    } else if (frame > next) {
        if (logging()) {
            log_.writeLine(formatText("Sync to frame (FromFrame=%d) (ToFrame=%d)\n", logged(frame), logged(next)));
        }
        // Frames beyond the export's end are all the same filler and change
        // nothing, so only the frames up to the end are read one by one and
        // a request far beyond it costs one fill, not one per number.
        const int64_t lastRead = std::min<int64_t>(frame, lastFrame_);
        for (int64_t k = next; k <= lastRead; ++k) readFrame(k, channel);
        if (frame > lastFrame_) readFrame(frame, channel);
        channel.reply();
    } else {
        if (logging()) log_.writeLine(formatText("Dummy frame inserted (Frame=%d)\n", logged(frame)));
        fill(channel, 0x0A);
        channel.reply();
    }
}

void VideoServer::normalRead(int64_t frame, IpcChannel& channel) {
    if (frame == firstFrame_ && lastFrameRead_ == lastFrame_) {
        // The host's first frame after its last one is asked for twice; the
        // first answer is overwritten.
        if (logging()) log_.writeLine("Compensate bug\n");
        readFrame(frame, channel);
    }
    readFrame(frame, channel);
    if (logging()) logChecksum(frame, channel);
    channel.reply();
}

void VideoServer::readFrame(int64_t wideFrame, IpcChannel& channel) {
    SharedBlock& block = *channel.view;
    // Below the bottom of the host's numbering (a client's negative number
    // on a segment that starts low) there is no frame to ask for either.
    if (wideFrame > lastFrame_ || !inHostRange(wideFrame)) {
        // The byte count logged is the one written, not what the block holds
        // by now (a client may have changed it).
        const int32_t filled = fill(channel, 0xFF);
        if (logging()) {
            log_.writeLine(formatText("VideoFrame out of range (Readframe=%d)\n", logged(wideFrame)));
            log_.writeLine(formatText("zero adding in buffer (NrBytes=%d)\n", filled));
        }
        return;
    }
    const auto frame = static_cast<int32_t>(wideFrame);
    lastFrameRead_ = frame;
    void* pixels = block.payload();
    // A host that leaves the row length unset gets the packed one, never
    // what the client last wrote into that field (it sizes the copy below).
    int32_t rowBytes = wrap(int64_t{record_.width} * 4);
    videoServices(host_).getVideoFrame(frame, &pixels, &rowBytes, frameInfo_, 0, record_.hostCookie);
    const auto* source = pixels != nullptr ? static_cast<const unsigned char*>(pixels) : block.payload();
    int32_t bytes = placeFrame(source, rowBytes, channel);
    storeShared(block, offsetof(SharedBlock, param2), rowBytes);
    block.param3 = bytes;
    if (FrameCacheSlot* slot = cache_.find(frame)) cache_.store(*slot, block.payload(), bytes, rowBytes);
    if (frame == lastFrame_ && logging()) {
        log_.writeLine(formatText("Last video frame read (End=%d) (Readframe=%d)\n", lastFrame_, frame));
    }
}

int32_t VideoServer::placeFrame(const unsigned char* pixels, int32_t& rowBytes, IpcChannel& channel) const {
    unsigned char* payload = channel.payload();
    const int64_t room = channel.payloadBytes();
    const int64_t height = record_.height;
    const int64_t packedRow = int64_t{record_.width} * 4;
    // A negative height or row length describes no frame, even when the two
    // multiply to a positive size.
    const int64_t bytes = height > 0 && rowBytes > 0 ? height * rowBytes : 0;
    if (pixels == payload) return static_cast<int32_t>(std::min(bytes, room));  // rendered in place
    if (bytes <= room) {
        std::memcpy(payload, pixels, static_cast<size_t>(bytes));
        return static_cast<int32_t>(bytes);
    }
    // Rows wider than the payload allows (a host stride above width x 4):
    // the pixels of each row are packed together so that the whole frame
    // arrives, and the reply says so by its row length.
    if (rowBytes > packedRow && packedRow > 0 && height > 0 && packedRow * height <= room) {
        for (int64_t y = 0; y < height; ++y) {
            std::memcpy(payload + y * packedRow, pixels + y * rowBytes, static_cast<size_t>(packedRow));
        }
        rowBytes = static_cast<int32_t>(packedRow);
        return static_cast<int32_t>(packedRow * height);
    }
    std::memcpy(payload, pixels, static_cast<size_t>(room));
    return static_cast<int32_t>(room);
}

int32_t VideoServer::fill(IpcChannel& channel, unsigned char value) const {
    SharedBlock& block = *channel.view;
    const int64_t row = int64_t{record_.width} * 4;
    const int64_t bytes = row * record_.height;
    storeShared(block, offsetof(SharedBlock, param2), wrap(row));
    block.param3 = wrap(bytes);
    const int64_t count = std::clamp<int64_t>(bytes, 0, channel.payloadBytes());
    std::memset(block.payload(), value, static_cast<size_t>(count));
    return wrap(bytes);
}

int32_t VideoServer::frameChecksum(IpcChannel& channel) const {
    // W x H pixels at 4 bytes each, never more than the payload holds.
    const int64_t pixels = std::clamp<int64_t>(int64_t{record_.width} * record_.height, 0, channel.payloadBytes() / 4);
    return ::frameChecksum(channel.payload(), static_cast<int32_t>(pixels));
}

void VideoServer::logChecksum(int64_t frame, IpcChannel& channel) {
    const int32_t checksum = frameChecksum(channel);
    log_.writeLine(formatText("Read Normal (Frame=%d) CRC =%d \n", logged(frame), checksum));
}
