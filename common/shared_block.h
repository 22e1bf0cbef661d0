// The wire layout of a channel's shared memory: a 60-byte header followed by
// the payload. Shared by the plug-in, the reference client and the tests;
// every offset and reserved byte is part of the protocol. All 32-bit fields
// are signed little-endian. The client writes the request fields and signals
// the request event; the plug-in writes the reply fields and the payload and
// signals the reply event.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t sharedMagicOpen = 0x4C4E5254;  // "TRNL" while the channel is open
constexpr int32_t sharedMagicGone = 0x454E4F47;  // "GONE" after the plug-in closed it
constexpr int32_t sharedVersion = 2;
constexpr int32_t sharedHeaderBytes = 60;
constexpr uint8_t pixelTypeBgra32 = 19;

enum RequestType : int32_t {
    requestVideoFrame = 0,
    requestAudioSamples = 1,
    requestStreamInfo = 2,
};

#pragma pack(push, 1)
struct SharedBlock {
    int32_t magic;             // 0: TRNL or GONE
    int32_t version;           // 4: 2
    int32_t requestType;       // 8: written by the client only
    uint8_t errorFlag;         // 12: 1 once an illegal request was answered; never cleared
    uint8_t reserved13[3];     // 13
    int32_t param1;            // 16: frameNumber / firstSample (request), blockSize (info reply)
    int32_t param2;            // 20: sampleCount (request), rowBytes (video reply), blockSize (info)
    int32_t param3;            // 24: frameBytes (video reply), width (info reply)
    int32_t height;            // 28: info reply
    int32_t rate;              // 32: info reply, timebase rate
    int32_t scale;             // 36: info reply, timebase scale
    int32_t frameCount;        // 40: info reply, frames in the segment
    uint8_t pixelType;         // 44: info reply, 19
    uint8_t reserved45[3];     // 45
    int32_t audioRate;         // 48: info reply, 0 when no audio is served
    int32_t audioSampleCount;  // 52: info reply
    uint8_t stereo;            // 56: info reply
    uint8_t sixteenBit;        // 57: info reply
    uint8_t reserved58[2];     // 58
    // 60: payload, size - 60 bytes: frame pixels, audio bytes or the illegal-request text

    unsigned char* payload() { return reinterpret_cast<unsigned char*>(this) + sharedHeaderBytes; }
};
#pragma pack(pop)

// Any process of the user can open the section by name and write any byte of
// it at any moment, also while the plug-in works on a request. So a field a
// client can write is loaded once per request into a local, with a relaxed
// atomic load that the compiler may neither repeat nor split, and checked
// only after that; the plug-in's own writes to those fields are single
// stores too. The header lies at the start of a mapped view, so every 32-bit
// field is aligned.
inline int32_t loadShared(const SharedBlock& block, std::size_t offset) {
    const auto* field = reinterpret_cast<const int32_t*>(reinterpret_cast<const unsigned char*>(&block) + offset);
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}
inline void storeShared(SharedBlock& block, std::size_t offset, int32_t value) {
    auto* field = reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(&block) + offset);
    __atomic_store_n(field, value, __ATOMIC_RELAXED);
}

// The client-writable fields of one request, each read exactly once.
struct ClientRequest {
    int32_t type;
    int32_t param1;  // frameNumber or firstSample
    int32_t param2;  // sampleCount
};

inline ClientRequest readClientRequest(const SharedBlock& block) {
    return ClientRequest{loadShared(block, offsetof(SharedBlock, requestType)),
                         loadShared(block, offsetof(SharedBlock, param1)),
                         loadShared(block, offsetof(SharedBlock, param2))};
}

static_assert(sizeof(SharedBlock) == sharedHeaderBytes, "SharedBlock header is 60 bytes");
static_assert(offsetof(SharedBlock, requestType) == 8, "SharedBlock layout");
static_assert(offsetof(SharedBlock, errorFlag) == 12, "SharedBlock layout");
static_assert(offsetof(SharedBlock, param1) == 16, "SharedBlock layout");
static_assert(offsetof(SharedBlock, param2) == 20, "SharedBlock layout");
static_assert(offsetof(SharedBlock, param3) == 24, "SharedBlock layout");
static_assert(offsetof(SharedBlock, height) == 28, "SharedBlock layout");
static_assert(offsetof(SharedBlock, rate) == 32, "SharedBlock layout");
static_assert(offsetof(SharedBlock, scale) == 36, "SharedBlock layout");
static_assert(offsetof(SharedBlock, frameCount) == 40, "SharedBlock layout");
static_assert(offsetof(SharedBlock, pixelType) == 44, "SharedBlock layout");
static_assert(offsetof(SharedBlock, audioRate) == 48, "SharedBlock layout");
static_assert(offsetof(SharedBlock, audioSampleCount) == 52, "SharedBlock layout");
static_assert(offsetof(SharedBlock, stereo) == 56, "SharedBlock layout");
static_assert(offsetof(SharedBlock, sixteenBit) == 57, "SharedBlock layout");

// Names of a channel's kernel objects, "%s" standing for the channel name.
constexpr char channelMutexPattern[] = "Tarnello__semaphore__%s";
constexpr char channelRequestPattern[] = "Tarnello__request__%s";
constexpr char channelReplyPattern[] = "Tarnello__reply__%s";
constexpr char channelDataPattern[] = "Tarnello__data__%s";
