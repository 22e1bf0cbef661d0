// A writer of the NUT container format (as ffmpeg, ffprobe and the players
// built on libavformat read it) for uncompressed tracks: raw video and PCM
// audio. It writes strictly forward, so a pipe can take it, and has no size
// limit: every size is a variable length number and no field is ever
// patched afterwards.
//
// The layout it writes: the file id string, the headers (main header, one
// stream header per track), then each frame behind a syncpoint of its own,
// the headers again at the first frame boundary after each power of two of
// the stream's length, and at the end a syncpoint at the stream's end time,
// the headers once more and the index of every syncpoint and keyframe
// (NutIndex), whose length is the stream's last 12 bytes but its checksum.
// Every frame is a keyframe with its full timestamp and a checksum over its
// header.
//
// Frames must come in the order of their presentation times across tracks
// (a syncpoint's time lies between the frames before and after it). Portable:
// the bytes go to a NutSink; one thread uses an instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/outputs/nut_index.h"
#include "client/outputs/nut_number.h"
#include "client/picture/pixel_format.h"

// Where the muxer's bytes go, in order. A false return ends the stream:
// every later write of the muxer fails too.
class NutSink {
public:
    virtual ~NutSink() = default;
    virtual bool write(const unsigned char* data, size_t bytes) = 0;
};

enum class NutTrackKind { video, audio };

// One track. Video: raw pixels of one format (BGRA or planar YUV), time
// base scale/rate (one tick per frame).
// Audio: interleaved little-endian PCM (signed 16-bit or unsigned 8-bit), time
// base 1/sampleRate (one tick per sample).
struct NutTrack {
    NutTrackKind kind = NutTrackKind::video;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rate = 0;
    int32_t scale = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    PixelFormat pixelFormat = PixelFormat::bgra;

    static NutTrack video(int32_t width, int32_t height, int32_t rate, int32_t scale,
                          PixelFormat format = PixelFormat::bgra);
    static NutTrack audio(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
};

// The format's checksum: CRC-32 with the generator polynomial 0x104C11DB7,
// most significant bit first, starting value 0, no final inversion.
uint32_t nutChecksum(const unsigned char* data, size_t bytes, uint32_t crc = 0);

// A time stamp: ticks of num/den seconds.
struct NutTime {
    uint64_t ticks;
    uint64_t num;
    uint64_t den;
};
// The format's exact comparison of times in different time bases: -1 when a
// is earlier, 1 when later, 0 when equal (in unsigned 64-bit arithmetic,
// without the rounding of a floating-point product).
int compareNutTimes(const NutTime& a, const NutTime& b);

class NutMuxer {
public:
    NutMuxer(const std::vector<NutTrack>& tracks, NutSink& sink);
    NutMuxer(const NutMuxer&) = delete;
    NutMuxer& operator=(const NutMuxer&) = delete;

    // The file id string and the headers; once, before any frame.
    bool begin();
    // One frame of track `track` (an index into the tracks given), whose
    // presentation time is `pts` ticks of the track's time base. The data is
    // written as it is, straight from the caller's buffer. False, and
    // nothing written, for a frame earlier than the one before it, one not
    // later than its track's frame before, or audio of more than
    // maxAudioFrameSamples.
    bool writeFrame(size_t track, int64_t pts, const unsigned char* data, size_t bytes);
    // The frame's time, for ordering frames of different tracks.
    NutTime timeOf(size_t track, int64_t pts) const;
    // The stream's end: a syncpoint at its end time (`endPts` ticks of
    // track `track`'s time base: where its last frame ends; no earlier than
    // the last frame), so that a reader of a file finds the stream's length
    // near its end, the closing headers and the index, whose max_pts is
    // this end. The stream is complete after it.
    bool finish(size_t track, int64_t endPts);

    uint64_t position() const { return position_; }
    // The bytes the index holds so far (its memory, but for the queue's own).
    uint64_t indexBytes() const { return index_.codedBytes(); }
    bool failed() const { return failed_; }

    // Choices of this writer, fixed in every stream it writes.
    static constexpr uint64_t maxDistance = 32768;
    static constexpr unsigned msbPtsShift = 7;
    // Raw audio counts as one codec frame up to this many samples.
    static constexpr int64_t maxAudioFrameSamples = 4096;

private:
    struct TimeBase {
        uint64_t num;
        uint64_t den;
    };

    bool put(const unsigned char* data, size_t bytes);
    bool put(const std::vector<unsigned char>& bytes) { return put(bytes.data(), bytes.size()); }
    std::vector<unsigned char> packetHeader(uint64_t startcode, uint64_t forward) const;
    bool packet(uint64_t startcode, const std::vector<unsigned char>& body);
    bool writeIndex(uint64_t maxPts);
    bool headers();
    bool syncpoint(size_t track, int64_t pts);
    std::vector<unsigned char> mainHeader() const;
    std::vector<unsigned char> streamHeader(size_t track) const;

    std::vector<NutTrack> tracks_;
    std::vector<TimeBase> timeBases_;
    std::vector<size_t> timeBaseOf_;       // per track, an index into timeBases_
    std::vector<uint64_t> lastSyncpoint_;  // per track: the syncpoint before its last frame
    std::vector<bool> hasFrame_;
    std::vector<int64_t> lastPts_;  // per track, of its last frame
    NutIndex index_;
    NutTime lastTime_{0, 1, 1};  // of the last frame
    NutSink& sink_;
    uint64_t position_ = 0;
    uint64_t nextHeadersAt_ = 4096;
    int headerCopies_ = 0;
    bool begun_ = false;
    bool failed_ = false;
};
