// The host's records and callback tables as they arrive at the entry point.
//
// All records are byte-packed, little-endian, with 4-byte pointers (the
// plug-in and every test build are 32-bit). The host owns every record; the
// plug-in reads and writes the fields named here and nothing else. Used on
// the host's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api/callconv.h"

#pragma pack(push, 1)

// getVideoFrame(frame, &pixels, &rowBytes, &frameInfo, 0, hostCookie): the
// host renders 4-byte pixels at *pixels or points *pixels at its own frame,
// and stores the row stride in bytes.
using GetVideoFrameFn = int32_t(TARNELLO_CALL*)(int32_t frame, void** pixels, int32_t* rowBytes, void* frameInfo,
                                                int32_t zero, int32_t hostCookie);
// getAudioBlock(frame, &blockCount, &byteCount, 0, &handle, hostCookie): the
// audio of one frame; *handle points to a pointer to the destination, the
// host stores the byte count and may replace *handle.
using GetAudioBlockFn = int32_t(TARNELLO_CALL*)(int32_t frame, int32_t* blockCount, int32_t* byteCount, int32_t zero,
                                                char*** handle, int32_t hostCookie);
// The byte size of the largest audio block.
using GetMaxAudioBlockSizeFn = int32_t(TARNELLO_CALL*)(int32_t hostCookie);
// A new host-owned block of the given size, never freed by the plug-in.
using AllocateMemoryFn = void*(TARNELLO_CALL*)(int32_t size);

struct AudioServices {
    GetAudioBlockFn getAudioBlock;                // +0
    GetMaxAudioBlockSizeFn getMaxAudioBlockSize;  // +4
};

struct VideoServices {
    GetVideoFrameFn getVideoFrame;  // +0
};

struct MemoryServices {
    AllocateMemoryFn allocateMemory;  // +0
};

struct ServiceTable {
    uint32_t reserved0;
    AudioServices* audio;  // +4
    VideoServices* video;  // +8
    uint32_t reserved12;
    MemoryServices* memory;  // +16
};

struct HostCallbacks {
    uint32_t reserved0;
    ServiceTable* services;  // +4
};

struct CompileRecord {
    uint32_t reserved0;
    void* settingsBlock;   // 0x004: StoredSettings or null
    int32_t videoEnabled;  // 0x008: 1 when video is exported
    int32_t audioEnabled;  // 0x00c: 1 when audio is exported
    uint8_t reserved10[0x23d - 0x10];
    int32_t width;          // 0x23d: pixels
    int32_t height;         // 0x241
    int32_t timebaseRate;   // 0x245: frame rate = rate / scale
    int32_t timebaseScale;  // 0x249
    uint8_t reserved24d[0x255 - 0x24d];
    int32_t audioRate;      // 0x255: samples per second
    int32_t bitsPerSample;  // 0x259: 8 or 16
    int32_t stereo;         // 0x25d: non-zero for two channels
    uint8_t reserved261[0x284 - 0x261];
    char outputPath[260];  // 0x284: zero-terminated
    int32_t firstFrame;    // 0x388: export range, inclusive
    int32_t lastFrame;     // 0x38c
    int32_t hostCookie;    // 0x390: last argument of every callback
};

struct SetupRecord {
    void* settingsBlock;  // +0
};

// Written by selector 0.
struct ModuleInfo {
    uint32_t reserved0;
    uint32_t fileType;   // 0x04
    uint32_t classId;    // 0x08
    int32_t words0c[4];  // 0x0c, 0x10, 0x14, 0x18
    int32_t word1c;      // 0x1c
    int32_t word20;      // 0x20
    int32_t word24;      // 0x24
    char name[256];      // 0x28
    int32_t word128;     // 0x128
};

// Written by selector 2 for format index 0.
struct VideoFormatInfo {
    uint32_t reserved0;
    uint32_t subtype;     // 0x04
    char name[256];       // 0x08
    uint8_t byte108;      // 0x108
    int32_t word109;      // 0x109
    int32_t word10d;      // 0x10d
    int32_t word111;      // 0x111
    int32_t word115;      // 0x115
    int32_t word119;      // 0x119
    int32_t word11d;      // 0x11d
    int32_t word121;      // 0x121
    uint8_t byte125;      // 0x125
    uint8_t bytes126[5];  // 0x126 .. 0x12a
    uint8_t reserved12b[8];
    int32_t word133;  // 0x133
    int32_t word137;  // 0x137
};

// Written by selector 3 for format index 0.
struct AudioFormatInfo {
    uint32_t reserved0;
    uint32_t subtype;  // 0x04
    uint8_t byte08;    // 0x08
    char name[256];    // 0x09
    int32_t word109;   // 0x109
};

#pragma pack(pop)

static_assert(offsetof(ServiceTable, audio) == 4, "ServiceTable layout");
static_assert(offsetof(ServiceTable, video) == 8, "ServiceTable layout");
static_assert(offsetof(ServiceTable, memory) == 16, "ServiceTable layout");
static_assert(offsetof(AudioServices, getMaxAudioBlockSize) == 4, "AudioServices layout");
static_assert(offsetof(HostCallbacks, services) == 4, "HostCallbacks layout");
static_assert(offsetof(CompileRecord, settingsBlock) == 0x004, "CompileRecord layout");
static_assert(offsetof(CompileRecord, videoEnabled) == 0x008, "CompileRecord layout");
static_assert(offsetof(CompileRecord, audioEnabled) == 0x00c, "CompileRecord layout");
static_assert(offsetof(CompileRecord, width) == 0x23d, "CompileRecord layout");
static_assert(offsetof(CompileRecord, height) == 0x241, "CompileRecord layout");
static_assert(offsetof(CompileRecord, timebaseRate) == 0x245, "CompileRecord layout");
static_assert(offsetof(CompileRecord, timebaseScale) == 0x249, "CompileRecord layout");
static_assert(offsetof(CompileRecord, audioRate) == 0x255, "CompileRecord layout");
static_assert(offsetof(CompileRecord, bitsPerSample) == 0x259, "CompileRecord layout");
static_assert(offsetof(CompileRecord, stereo) == 0x25d, "CompileRecord layout");
static_assert(offsetof(CompileRecord, outputPath) == 0x284, "CompileRecord layout");
static_assert(offsetof(CompileRecord, firstFrame) == 0x388, "CompileRecord layout");
static_assert(offsetof(CompileRecord, lastFrame) == 0x38c, "CompileRecord layout");
static_assert(offsetof(CompileRecord, hostCookie) == 0x390, "CompileRecord layout");
static_assert(sizeof(CompileRecord) == 0x394, "CompileRecord size");
static_assert(offsetof(ModuleInfo, name) == 0x28 && offsetof(ModuleInfo, word128) == 0x128, "ModuleInfo layout");
static_assert(sizeof(ModuleInfo) == 0x12c, "ModuleInfo size");
static_assert(offsetof(VideoFormatInfo, byte108) == 0x108 && offsetof(VideoFormatInfo, word109) == 0x109 &&
                  offsetof(VideoFormatInfo, word11d) == 0x11d && offsetof(VideoFormatInfo, byte125) == 0x125 &&
                  offsetof(VideoFormatInfo, bytes126) == 0x126 && offsetof(VideoFormatInfo, word133) == 0x133 &&
                  offsetof(VideoFormatInfo, word137) == 0x137,
              "VideoFormatInfo layout");
static_assert(sizeof(VideoFormatInfo) == 0x13b, "VideoFormatInfo size");
static_assert(offsetof(AudioFormatInfo, name) == 0x09 && offsetof(AudioFormatInfo, word109) == 0x109,
              "AudioFormatInfo layout");
static_assert(sizeof(AudioFormatInfo) == 0x10d, "AudioFormatInfo size");

// The callbacks, reached through the tables.
inline AudioServices& audioServices(const HostCallbacks& host) { return *host.services->audio; }
inline VideoServices& videoServices(const HostCallbacks& host) { return *host.services->video; }
inline MemoryServices& memoryServices(const HostCallbacks& host) { return *host.services->memory; }
