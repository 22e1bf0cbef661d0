#include "client/channel/reply_check.h"

#include <algorithm>

#include "common/wire_arithmetic.h"

namespace {

std::string number(int64_t value) { return std::to_string(value); }

std::string atLeast(const char* field, int64_t value, int64_t least) {
    return std::string("info reply: ") + field + " " + number(value) + " (must be at least " + number(least) + ")";
}

}  // namespace

uint8_t loadSharedByte(const SharedBlock& block, size_t offset) {
    return __atomic_load_n(reinterpret_cast<const uint8_t*>(&block) + offset, __ATOMIC_RELAXED);
}

std::string magicText(int32_t magic) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<unsigned char>(static_cast<uint32_t>(magic) >> (8 * i));
        if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else {
            const char digits[] = "0123456789ABCDEF";
            text += std::string("\\x") + digits[b >> 4] + digits[b & 15];
        }
    }
    return text;
}

ReplyCheck checkVersion(int32_t version) {
    if (version == sharedVersion) return {};
    return ReplyCheck::failed("the block carries protocol version " + number(version) +
                              " (this client speaks version " + number(sharedVersion) + ")");
}

ReplyCheck checkReplyHeader(const SharedBlock& block, const char* what) {
    const int32_t magic = loadShared(block, offsetof(SharedBlock, magic));
    const int32_t version = loadShared(block, offsetof(SharedBlock, version));
    const uint8_t errorFlag = loadSharedByte(block, offsetof(SharedBlock, errorFlag));
    const std::string reply = what;
    if (magic != sharedMagicOpen && magic != sharedMagicGone) {
        return ReplyCheck::failed(reply + ": magic " + magicText(magic) + " (must be TRNL)");
    }
    if (version != sharedVersion) {
        return ReplyCheck::failed(reply + ": version " + number(version) + " (must be " + number(sharedVersion) + ")");
    }
    if (errorFlag != 0) {
        return ReplyCheck::failed(reply + ": errorFlag " + number(errorFlag) +
                                  " (must be 0: the server took the request for an illegal one)");
    }
    return {};
}

ReplyCheck readInfoReply(const SharedBlock& block, size_t sectionBytes, ChannelInfo& info) {
    ChannelInfo read;
    read.blockSize = loadShared(block, offsetof(SharedBlock, param1));
    read.blockSizeAgain = loadShared(block, offsetof(SharedBlock, param2));
    read.width = loadShared(block, offsetof(SharedBlock, param3));
    read.height = loadShared(block, offsetof(SharedBlock, height));
    read.rate = loadShared(block, offsetof(SharedBlock, rate));
    read.scale = loadShared(block, offsetof(SharedBlock, scale));
    read.frameCount = loadShared(block, offsetof(SharedBlock, frameCount));
    read.pixelType = loadSharedByte(block, offsetof(SharedBlock, pixelType));
    read.audioRate = loadShared(block, offsetof(SharedBlock, audioRate));
    read.audioSampleCount = loadShared(block, offsetof(SharedBlock, audioSampleCount));
    read.stereo = loadSharedByte(block, offsetof(SharedBlock, stereo));
    read.sixteenBit = loadSharedByte(block, offsetof(SharedBlock, sixteenBit));
    read.errorFlag = loadSharedByte(block, offsetof(SharedBlock, errorFlag));
    ReplyCheck check = checkInfoReply(read, sectionBytes);
    if (check.ok) info = read;
    return check;
}

ReplyCheck checkInfoReply(const ChannelInfo& info, size_t sectionBytes) {
    const int64_t section = static_cast<int64_t>(std::min<size_t>(sectionBytes, INT32_MAX));
    if (info.blockSize < sharedHeaderBytes || info.blockSize > section) {
        return ReplyCheck::failed("info reply: blockSize " + number(info.blockSize) + " (must be from " +
                                  number(sharedHeaderBytes) + " to " + number(section) + ", the section's size)");
    }
    if (info.blockSizeAgain != info.blockSize) {
        return ReplyCheck::failed("info reply: blockSize at offset 20 " + number(info.blockSizeAgain) +
                                  " (must equal the one at offset 16, " + number(info.blockSize) + ")");
    }
    const int64_t payload = int64_t{info.blockSize} - sharedHeaderBytes;
    if (info.rate < 1) return ReplyCheck::failed(atLeast("rate", info.rate, 1));
    if (info.scale < 1) return ReplyCheck::failed(atLeast("scale", info.scale, 1));
    if (info.frameCount < 0) return ReplyCheck::failed(atLeast("frameCount", info.frameCount, 0));

    if (info.width < 0) return ReplyCheck::failed(atLeast("width", info.width, 0));
    if (info.height < 0) return ReplyCheck::failed(atLeast("height", info.height, 0));
    // Without video the plug-in writes neither: a video reply's frameBytes
    // may still stand at width's offset, with height 0. No video, then.
    if (info.hasVideo()) {
        if (info.pixelType != pixelTypeBgra32) {
            return ReplyCheck::failed("info reply: pixelType " + number(info.pixelType) + " (must be " +
                                      number(pixelTypeBgra32) + ", 32-bit BGRA)");
        }
        // Unsigned: up to (2^31 - 1)^2 x 4, which no signed 64-bit number holds.
        const uint64_t frame = static_cast<uint64_t>(int64_t{info.width} * info.height) * 4;
        if (frame > static_cast<uint64_t>(payload)) {
            return ReplyCheck::failed("info reply: width " + number(info.width) + " x height " + number(info.height) +
                                      " x 4 = " + std::to_string(frame) + " bytes (must fit the payload of " +
                                      number(payload) + " bytes)");
        }
    }

    if (info.audioRate < 0) return ReplyCheck::failed(atLeast("audioRate", info.audioRate, 0));
    if (info.audioRate == 0) {
        // The plug-in writes all four audio fields as 0 when it serves no audio.
        const std::pair<const char*, int32_t> unused[] = {
            {"audioSampleCount", info.audioSampleCount}, {"stereo", info.stereo}, {"sixteenBit", info.sixteenBit}};
        for (const auto& field : unused) {
            if (field.second != 0) {
                return ReplyCheck::failed(std::string("info reply: ") + field.first + " " + number(field.second) +
                                          " (must be 0 when audioRate is 0)");
            }
        }
        return {};
    }
    for (const auto& flag : {std::make_pair("stereo", info.stereo), std::make_pair("sixteenBit", info.sixteenBit)}) {
        if (flag.second != 0 && flag.second != 1) {
            return ReplyCheck::failed(std::string("info reply: ") + flag.first + " " + number(flag.second) +
                                      " (must be 0 or 1)");
        }
    }
    const int64_t align = info.blockAlign();
    // The WAV header's byte rate is a 32-bit field.
    const int64_t fastest = int64_t{UINT32_MAX} / align;
    if (info.audioRate > fastest) {
        return ReplyCheck::failed("info reply: audioRate " + number(info.audioRate) + " (must be at most " +
                                  number(fastest) + " for sample frames of " + number(align) +
                                  " bytes: the byte rate must fit 32 bits)");
    }
    if (info.audioSampleCount < 0) return ReplyCheck::failed(atLeast("audioSampleCount", info.audioSampleCount, 0));
    const int64_t announced =
        std::min<int64_t>(samplesInFramesWide(info.frameCount, info.audioRate, info.rate, info.scale), INT32_MAX);
    if (info.audioSampleCount > announced) {
        return ReplyCheck::failed("info reply: audioSampleCount " + number(info.audioSampleCount) +
                                  " (must be at most " + number(announced) + ", the audio of " +
                                  number(info.frameCount) + " frames)");
    }
    if (payload < align) {
        return ReplyCheck::failed("info reply: blockSize " + number(info.blockSize) +
                                  " (the payload must hold one sample frame of " + number(align) + " bytes)");
    }
    // The longest frame's audio: the samples of one frame, rounded up.
    const int64_t frameSamples = samplesInFramesWide(1, info.audioRate, info.rate, info.scale) + 1;
    if (frameSamples > maxFrameAudioBytes / align) {
        return ReplyCheck::failed("info reply: rate " + number(info.rate) + " and scale " + number(info.scale) +
                                  " give frames of " + number(frameSamples) + " samples at audioRate " +
                                  number(info.audioRate) + " (must be at most " + number(maxFrameAudioBytes / align) +
                                  ", the audio a frame may hold)");
    }
    return {};
}

ReplyCheck readVideoReply(const SharedBlock& block, const ChannelInfo& info, size_t payloadBytes, FrameShape& shape) {
    const FrameShape read{info.width, info.height, loadShared(block, offsetof(SharedBlock, param2)),
                          loadShared(block, offsetof(SharedBlock, param3))};
    ReplyCheck check = checkVideoReply(read, payloadBytes);
    if (check.ok) shape = read;
    return check;
}

ReplyCheck checkVideoReply(const FrameShape& shape, size_t payloadBytes) {
    const int64_t packedRow = int64_t{shape.width} * 4;
    if (shape.rowBytes < packedRow) {
        return ReplyCheck::failed("video reply: rowBytes " + number(shape.rowBytes) +
                                  " (must be at least width x 4 = " + number(packedRow) + ")");
    }
    const int64_t frame = int64_t{shape.height} * shape.rowBytes;
    if (shape.frameBytes != frame) {
        return ReplyCheck::failed("video reply: frameBytes " + number(shape.frameBytes) +
                                  " (must be height x rowBytes = " + number(frame) + ")");
    }
    if (static_cast<uint64_t>(shape.frameBytes) > payloadBytes) {
        return ReplyCheck::failed("video reply: frameBytes " + number(shape.frameBytes) + " (must fit the payload of " +
                                  number(static_cast<int64_t>(payloadBytes)) + " bytes)");
    }
    return {};
}

int32_t audioChunkSamples(const ChannelInfo& info, size_t payloadBytes) {
    const size_t align = static_cast<size_t>(std::max(info.blockAlign(), 1));
    return static_cast<int32_t>(std::min<size_t>(payloadBytes / align, INT32_MAX));
}
