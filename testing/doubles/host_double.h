// A synthetic host for native tests of the serving logic: a compile record,
// the callback tables, and frames whose every pixel holds its frame number
// (a little-endian 32-bit value), rendered into the plug-in's buffer or into
// the host's own, with a chosen row stride. Records which frames were asked
// for. Audio blocks are silence of one frame's length. Shared by the native
// unit tests and the bench's serving driver (testing/doubles).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "host_api/host_records.h"
#include "host/host_tables.h"

struct HostDouble : HostTables {
    CompileRecord record{};
    int32_t maxAudioBlock = 0;  // 0: one frame of audio
    int32_t stride = 0;         // 0: width * 4
    bool ownBuffer = false;     // point the plug-in at the host's frame
    bool storesStride = true;   // false: leave the row length untouched
    std::vector<int32_t> videoCalls;
    std::vector<unsigned char> own;

    HostDouble(int32_t width, int32_t height, int32_t first, int32_t last)
        : HostDouble(width, height, first, last, getAudioBlock, getMaxAudioBlockSize, getVideoFrame) {}
    // The same record with frames and audio from other callbacks (the
    // bench's serving driver renders its own); they find their host with
    // from(cookie).
    HostDouble(int32_t width, int32_t height, int32_t first, int32_t last, GetAudioBlockFn audioBlock,
               GetMaxAudioBlockSizeFn maxAudioBlock, GetVideoFrameFn videoFrame)
        : HostTables(audioBlock, maxAudioBlock, videoFrame, nullptr) {
        record.videoEnabled = 1;
        record.audioEnabled = 1;
        record.width = width;
        record.height = height;
        record.timebaseRate = 25;
        record.timebaseScale = 1;
        record.audioRate = 48000;
        record.bitsPerSample = 16;
        record.stereo = 1;
        std::strcpy(record.outputPath, "C:\\Exports\\Clip.avi");
        record.firstFrame = first;
        record.lastFrame = last;
        record.hostCookie = static_cast<int32_t>(reinterpret_cast<intptr_t>(this));
    }

    int32_t rowStride() const { return stride > 0 ? stride : record.width * 4; }
    int32_t frameAudioBytes() const {
        return record.timebaseRate == 0 ? 4 : record.audioRate * record.timebaseScale / record.timebaseRate * 4;
    }

    static HostDouble& from(int32_t cookie) { return *reinterpret_cast<HostDouble*>(static_cast<intptr_t>(cookie)); }
    static int32_t TARNELLO_CALL getVideoFrame(int32_t frame, void** pixels, int32_t* rowBytes, void*, int32_t,
                                               int32_t cookie) {
        HostDouble& host = from(cookie);
        host.videoCalls.push_back(frame);
        const int32_t row = host.rowStride();
        unsigned char* target = static_cast<unsigned char*>(*pixels);
        if (host.ownBuffer) {
            host.own.assign(static_cast<size_t>(row) * host.record.height, 0xEE);
            target = host.own.data();
            *pixels = target;
        }
        for (int32_t y = 0; y < host.record.height; ++y) {
            for (int32_t x = 0; x < host.record.width; ++x) {
                std::memcpy(target + static_cast<size_t>(y) * row + 4 * x, &frame, 4);
            }
        }
        if (host.storesStride) *rowBytes = row;
        return 0;
    }
    static int32_t TARNELLO_CALL getAudioBlock(int32_t, int32_t*, int32_t* byteCount, int32_t, char*** handle,
                                               int32_t cookie) {
        HostDouble& host = from(cookie);
        int32_t bytes = host.frameAudioBytes();
        std::memset(**handle, 0, static_cast<size_t>(bytes));
        *byteCount = bytes;
        return 0;
    }
    static int32_t TARNELLO_CALL getMaxAudioBlockSize(int32_t cookie) {
        HostDouble& host = from(cookie);
        return host.maxAudioBlock > 0 ? host.maxAudioBlock : host.frameAudioBytes();
    }
};
