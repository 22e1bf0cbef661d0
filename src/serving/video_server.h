// Answers the client's video-frame requests. The host delivers frames only
// in order through getVideoFrame, so a request for the next frame is read
// from the host, a forward jump reads every frame in between, a backward jump
// gets a filler frame of 0x0A bytes, and a frame beyond the export's end one
// of 0xFF bytes. The first frame of each segment is kept in a FrameCache
// and answered from there when asked for again out of sequence. With the
// randomAccess setting every request is read from the host directly.
//
// One server per compile call, built by serveSegments and shared by its
// segments; frame numbers are absolute numbers of the host's timeline.
// Never writes outside the channel's view. Host thread only.
#pragma once

#include <cstdint>

#include "log/diag_log.h"
#include "serving/frame_cache.h"
#include "serving/ipc_channel.h"
#include "host_api/host_records.h"

class VideoServer {
public:
    VideoServer(const HostCallbacks& host, const CompileRecord& record, DiagLog& log);
    VideoServer(const VideoServer&) = delete;
    VideoServer& operator=(const VideoServer&) = delete;

    // Keeps a copy of this frame whenever it is read; false when all five
    // slots are taken.
    bool registerFrame(int32_t frame);
    // Writes rowBytes, frameBytes and the pixels of the frame into the
    // channel's block and signals the reply, exactly once. The number is
    // 64-bit so that a request past the top of the host's 32-bit numbering
    // is seen as past the export's end (the 0xFF filler).
    void serveFrame(int64_t frame, IpcChannel& channel);

    int32_t lastFrameRead() const { return lastFrameRead_; }
    const FrameCache& cache() const { return cache_; }

private:
    void normalRead(int64_t frame, IpcChannel& channel);
    void readFrame(int64_t frame, IpcChannel& channel);
    // Copies the frame the host delivered at pixels into the payload (when
    // it is not there already), bounded by the payload; returns the bytes
    // served and may set the row length.
    int32_t placeFrame(const unsigned char* pixels, int32_t& rowBytes, IpcChannel& channel) const;
    // Fills the reply with a frame of one byte value; returns its frameBytes.
    int32_t fill(IpcChannel& channel, unsigned char value) const;
    int32_t frameChecksum(IpcChannel& channel) const;
    void logChecksum(int64_t frame, IpcChannel& channel);

    const HostCallbacks& host_;
    const CompileRecord& record_;
    DiagLog& log_;
    unsigned char frameInfo_[24] = {};
    int32_t lastFrameRead_;
    int32_t firstFrame_;
    int32_t lastFrame_;
    FrameCache cache_;
};
