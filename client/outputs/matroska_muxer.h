// A writer of the Matroska container format (RFC 9559, on EBML, RFC 8794)
// for uncompressed tracks: raw video (V_UNCOMPRESSED, its pixel format as
// the UncompressedFourCC, and for YUV the Colour element: matrix, range,
// transfer, primaries, chroma subsampling and siting) and PCM audio
// (A_PCM/INT/LIT). Timestamps count microseconds (TimestampScale 1000 ns),
// fine enough that a frame at 30000/1001 or an audio sample lands within
// half a microsecond of its exact time, and a reader that rounds to
// microseconds, as ffprobe prints them, sees what the NUT stream says.
//
// It writes in one of two layouts:
//  - live, for a pipe: the EBML header, a Segment of unknown size with the
//    Info and the Tracks, then each cluster, of unknown size too, as it
//    comes; nothing is ever written over and the stream has no end but
//    its last byte, so a reader takes each frame as soon as it is written.
//  - indexed, for a file: the same, but with a SeekHead in front, sized
//    clusters and, at the end, the Cues (a point for every picture); then
//    the places kept for them at the start are written over, in an order
//    that leaves a valid file at every moment: the SeekHead's entry for the
//    Cues, the Info's Duration, the Segment's size. A file whose writer
//    died reads up to its last whole cluster, without Cues or Duration.
//
// Portable: the bytes go to a MatroskaSink; one thread uses an instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/outputs/matroska_cues.h"
#include "client/picture/colour_tags.h"
#include "client/picture/pixel_format.h"

// Where the muxer's bytes go, in order. A false return ends the stream:
// every later write of the muxer fails too.
class MatroskaSink {
public:
    virtual ~MatroskaSink() = default;
    virtual bool write(const unsigned char* data, size_t bytes) = 0;
    // Writes the bytes over those at `position` of the stream (counted from
    // its first byte), already written; later writes go on at the end.
    // Only the indexed layout calls it.
    virtual bool rewrite(uint64_t position, const unsigned char* data, size_t bytes) = 0;
};

enum class MatroskaLayout { live, indexed };

enum class MatroskaTrackKind { video, audio };

// One track. Video: raw pixels of one format, scale/rate seconds a frame,
// its pts counting frames; colour tags for YUV (none for BGRA, whose RGB
// has no matrix and no chroma). Audio: interleaved little-endian PCM
// (signed 16-bit or unsigned 8-bit), its pts counting samples.
struct MatroskaTrack {
    MatroskaTrackKind kind = MatroskaTrackKind::video;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rate = 0;
    int32_t scale = 0;
    PixelFormat pixelFormat = PixelFormat::bgra;
    bool tagged = false;  // colour holds the pictures' tags
    ColourTags colour;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;

    static MatroskaTrack video(int32_t width, int32_t height, int32_t rate, int32_t scale, PixelFormat format,
                               const ColourTags* colour);
    static MatroskaTrack audio(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
};

// One frame of a track, at `pts` in the track's units, its data written as
// it is, straight from the caller's buffer.
struct MatroskaBlock {
    size_t track = 0;
    int64_t pts = 0;
    const unsigned char* data = nullptr;
    size_t bytes = 0;
};

class MatroskaMuxer {
public:
    // `app` names the writer in the Info (MuxingApp and WritingApp).
    MatroskaMuxer(const std::vector<MatroskaTrack>& tracks, MatroskaLayout layout, MatroskaSink& sink,
                  const std::string& app);
    MatroskaMuxer(const MatroskaMuxer&) = delete;
    MatroskaMuxer& operator=(const MatroskaMuxer&) = delete;

    // The EBML header and the Segment's head, up to the Tracks; once.
    bool begin();
    // A cluster holding these blocks, in time order (more clusters when they
    // span more than a block's timestamp reaches: 32,767 ticks). False, and
    // nothing written, when a block is earlier than the one before it in
    // the call, its pts not above its track's last, or its time past what
    // the ticks hold (2^62 microseconds: 146,000 years).
    bool writeCluster(const MatroskaBlock* blocks, size_t count);
    // A time in ticks (microseconds), rounded to the nearest; -1 past what
    // 64-bit ticks hold.
    int64_t ticksOf(size_t track, int64_t pts) const;
    // The stream's end, `endPts` of track `track` (where its last frame
    // ends): in the indexed layout the Cues, the SeekHead's entry for them,
    // the Duration and the Segment's size; nothing in the live layout.
    bool finish(size_t track, int64_t endPts);

    uint64_t position() const { return position_; }
    const MatroskaCues& cues() const { return cues_; }
    bool failed() const { return failed_; }

    // Nanoseconds a tick.
    static constexpr uint64_t timestampScale = 1000;

private:
    bool put(const unsigned char* data, size_t bytes);
    bool put(const std::vector<unsigned char>& bytes) { return put(bytes.data(), bytes.size()); }
    bool rewrite(uint64_t position, const std::vector<unsigned char>& bytes);
    bool cluster(const MatroskaBlock* blocks, const int64_t* ticks, size_t count);
    std::vector<unsigned char> headers();

    std::vector<MatroskaTrack> tracks_;
    MatroskaLayout layout_;
    MatroskaSink& sink_;
    std::string app_;
    size_t cueTrack_ = 0;
    MatroskaCues cues_;
    std::vector<int64_t> lastPts_;  // per track, of its last block; -1 before the first
    int64_t lastTick_ = 0;          // the latest block's
    uint64_t position_ = 0;
    uint64_t segmentStart_ = 0;   // of the Segment's content, where its positions count from
    uint64_t segmentSizeAt_ = 0;  // the Segment's size field
    uint64_t cuesSeekAt_ = 0;     // the Void kept in the SeekHead for the entry of the Cues
    uint64_t durationAt_ = 0;     // the Void kept in the Info for the Duration
    bool begun_ = false;
    bool finished_ = false;
    bool failed_ = false;
};
