#include "client/outputs/matroska_muxer.h"

#include <algorithm>

#include "client/outputs/ebml_writer.h"
#include "client/outputs/matroska_ids.h"

namespace {

using E = EbmlElement;

// Version 4 of the format brought the Colour element; a reader of version
// 2 (SimpleBlock) reads all the stream needs.
constexpr uint64_t docTypeVersion = 4;
constexpr uint64_t docTypeReadVersion = 2;

// The places kept at the start of an indexed stream: a Void the size of a
// SeekHead entry whose position has 8 bytes, and of an 8-byte Duration.
constexpr uint64_t seekEntryBytes = 21;
constexpr uint64_t durationBytes = 11;

// A block's timestamp is a signed 16-bit offset from its cluster's.
constexpr int64_t maxBlockOffset = 32767;

constexpr uint64_t microsPerSecond = 1000000000 / MatroskaMuxer::timestampScale;

// round(numerator * microsPerSecond / denominator) for a time of numerator /
// denominator seconds, both below 2^63; -1 when the ticks would pass 2^62.
int64_t roundedTicks(uint64_t numerator, uint64_t denominator) {
    const uint64_t seconds = numerator / denominator;
    if (seconds > (uint64_t{1} << 62) / microsPerSecond) return -1;
    // The remainder is below the denominator (< 2^31 here), so its product
    // with 10^6 stays far below 2^64.
    const uint64_t rest = (numerator % denominator * microsPerSecond + denominator / 2) / denominator;
    return static_cast<int64_t>(seconds * microsPerSecond + rest);
}

size_t cueTrackOf(const std::vector<MatroskaTrack>& tracks) {
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].kind == MatroskaTrackKind::video) return t;
    }
    return 0;
}

std::string fourcc(const char* code) { return std::string(code, 4); }

std::string idBytes(uint32_t id) {
    std::vector<unsigned char> out;
    putEbmlId(out, id);
    return std::string(out.begin(), out.end());
}

E seekEntry(uint32_t id, uint64_t position) {
    return E::master(mkv::seek,
                     {E::binary(mkv::seekId, idBytes(id)), E::unsignedInteger(mkv::seekPosition, position, 8)});
}

E colourOf(const ColourTags& c) {
    return E::master(
        mkv::colour,
        {
            E::unsignedInteger(mkv::matrixCoefficients, c.matrix.code),
            E::unsignedInteger(mkv::bitsPerChannel, 8),
            E::unsignedInteger(mkv::chromaSubsamplingHorz, c.subsamplingAcross),
            E::unsignedInteger(mkv::chromaSubsamplingVert, c.subsamplingDown),
            E::unsignedInteger(mkv::chromaSitingHorz, c.sitingAcross),
            E::unsignedInteger(mkv::chromaSitingVert, c.sitingDown),
            E::unsignedInteger(mkv::range, c.range == ColourRange::full ? mkv::rangeFull : mkv::rangeBroadcast),
            E::unsignedInteger(mkv::transferCharacteristics, c.transfer.code),
            E::unsignedInteger(mkv::primaries, c.primaries.code),
        });
}

E trackEntryOf(const MatroskaTrack& t, uint64_t number) {
    std::vector<E> entry{
        E::unsignedInteger(mkv::trackNumber, number),
        E::unsignedInteger(mkv::trackUid, number),
        E::unsignedInteger(mkv::trackType,
                           t.kind == MatroskaTrackKind::video ? mkv::trackTypeVideo : mkv::trackTypeAudio),
        E::unsignedInteger(mkv::flagLacing, 0),
        E::string(mkv::language, "und"),
    };
    if (t.kind == MatroskaTrackKind::video) {
        std::vector<E> video{
            E::unsignedInteger(mkv::pixelWidth, static_cast<uint64_t>(t.width)),
            E::unsignedInteger(mkv::pixelHeight, static_cast<uint64_t>(t.height)),
            E::binary(mkv::uncompressedFourcc, fourcc(fourccOf(t.pixelFormat))),
        };
        if (t.tagged) video.push_back(colourOf(t.colour));
        entry.push_back(E::string(mkv::codecId, "V_UNCOMPRESSED"));
        // A frame's length in nanoseconds, rounded (readers take the rate from it).
        const uint64_t nanos = (uint64_t(t.scale) * 1000000000 + uint64_t(t.rate) / 2) / uint64_t(t.rate);
        entry.push_back(E::unsignedInteger(mkv::defaultDuration, nanos == 0 ? 1 : nanos));
        entry.push_back(E::master(mkv::video, std::move(video)));
    } else {
        entry.push_back(E::string(mkv::codecId, "A_PCM/INT/LIT"));
        entry.push_back(E::master(mkv::audio, {
                                                  E::floating(mkv::samplingFrequency, t.sampleRate),
                                                  E::unsignedInteger(mkv::channels, uint64_t(t.channels)),
                                                  E::unsignedInteger(mkv::bitDepth, uint64_t(t.bitsPerSample)),
                                              }));
    }
    return E::master(mkv::trackEntry, std::move(entry));
}

}  // namespace

MatroskaTrack MatroskaTrack::video(int32_t width, int32_t height, int32_t rate, int32_t scale, PixelFormat format,
                                   const ColourTags* colour) {
    MatroskaTrack t;
    t.kind = MatroskaTrackKind::video;
    t.width = width;
    t.height = height;
    t.rate = rate;
    t.scale = scale;
    t.pixelFormat = format;
    if (colour != nullptr) {
        t.tagged = true;
        t.colour = *colour;
    }
    return t;
}

MatroskaTrack MatroskaTrack::audio(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    MatroskaTrack t;
    t.kind = MatroskaTrackKind::audio;
    t.sampleRate = sampleRate;
    t.channels = channels;
    t.bitsPerSample = bitsPerSample;
    return t;
}

// The cue points follow the pictures, or the audio when there are none.
MatroskaMuxer::MatroskaMuxer(const std::vector<MatroskaTrack>& tracks, MatroskaLayout layout, MatroskaSink& sink,
                             const std::string& app)
    : tracks_(tracks),
      layout_(layout),
      sink_(sink),
      app_(app),
      cueTrack_(cueTrackOf(tracks)),
      cues_(cueTrack_ + 1),
      lastPts_(tracks.size(), -1) {}

int64_t MatroskaMuxer::ticksOf(size_t track, int64_t pts) const {
    if (track >= tracks_.size() || pts < 0) return -1;
    const MatroskaTrack& t = tracks_[track];
    if (t.kind == MatroskaTrackKind::audio) return roundedTicks(uint64_t(pts), uint64_t(t.sampleRate));
    // Frames below 2^31 and a scale below 2^31: their product stays below 2^62.
    if (uint64_t(pts) > (uint64_t{1} << 31)) return -1;
    return roundedTicks(uint64_t(pts) * uint64_t(t.scale), uint64_t(t.rate));
}

bool MatroskaMuxer::put(const unsigned char* data, size_t bytes) {
    if (failed_) return false;
    if (bytes > 0 && !sink_.write(data, bytes)) failed_ = true;
    position_ += bytes;
    return !failed_;
}

bool MatroskaMuxer::rewrite(uint64_t position, const std::vector<unsigned char>& bytes) {
    if (failed_) return false;
    if (!sink_.rewrite(position, bytes.data(), bytes.size())) failed_ = true;
    return !failed_;
}

std::vector<unsigned char> MatroskaMuxer::headers() {
    const bool indexed = layout_ == MatroskaLayout::indexed;
    std::vector<unsigned char> out;
    putEbml(out, E::master(mkv::ebml, {
                                          E::unsignedInteger(mkv::ebmlVersion, 1),
                                          E::unsignedInteger(mkv::ebmlReadVersion, 1),
                                          E::unsignedInteger(mkv::ebmlMaxIdLength, 4),
                                          E::unsignedInteger(mkv::ebmlMaxSizeLength, 8),
                                          E::string(mkv::docType, "matroska"),
                                          E::unsignedInteger(mkv::docTypeVersion, docTypeVersion),
                                          E::unsignedInteger(mkv::docTypeReadVersion, docTypeReadVersion),
                                      }));
    // The Segment's size is unknown until the end (and stays so when live).
    putEbmlId(out, mkv::segment);
    segmentSizeAt_ = out.size();
    putEbmlUnknownSize(out);
    segmentStart_ = out.size();

    std::vector<E> info{
        E::unsignedInteger(mkv::timestampScale, timestampScale),
        E::string(mkv::muxingApp, app_),
        E::string(mkv::writingApp, app_),
    };
    if (indexed) info.push_back(E::voidOf(durationBytes));
    const E infoElement = E::master(mkv::info, std::move(info));
    std::vector<E> entries;
    for (size_t t = 0; t < tracks_.size(); ++t) entries.push_back(trackEntryOf(tracks_[t], t + 1));
    const E tracksElement = E::master(mkv::tracks, std::move(entries));

    if (indexed) {
        // The SeekHead's entries have positions of 8 bytes, so its size does
        // not depend on them: Info, Tracks, and the place of the Cues' entry.
        const uint64_t seekHeadData = 3 * seekEntryBytes;
        const uint64_t infoAt = ebmlHeadBytes(mkv::seekHead, seekHeadData) + seekHeadData;
        const uint64_t tracksAt = infoAt + infoElement.totalBytes();
        const E seekHead = E::master(
            mkv::seekHead, {seekEntry(mkv::info, infoAt), seekEntry(mkv::tracks, tracksAt), E::voidOf(seekEntryBytes)});
        putEbml(out, seekHead);
        cuesSeekAt_ = segmentStart_ + infoAt - seekEntryBytes;
        durationAt_ = segmentStart_ + tracksAt - durationBytes;
    }
    putEbml(out, infoElement);
    putEbml(out, tracksElement);
    return out;
}

bool MatroskaMuxer::begin() {
    if (begun_) return !failed_;
    begun_ = true;
    return put(headers());
}

bool MatroskaMuxer::writeCluster(const MatroskaBlock* blocks, size_t count) {
    if (!begin() || finished_) return false;
    std::vector<int64_t> ticks(count);
    std::vector<int64_t> lastPts = lastPts_;
    for (size_t b = 0; b < count; ++b) {
        const size_t track = blocks[b].track;
        if (track >= tracks_.size()) return false;
        ticks[b] = ticksOf(track, blocks[b].pts);
        // A track's frames one after the other; the blocks of one call in
        // time order. Rounded to microseconds, frames of a rate beyond a
        // million a second share a tick, and the audio of a channel with
        // fewer samples than frames may start before the picture written
        // last: neither is refused.
        if (ticks[b] < 0 || blocks[b].pts <= lastPts[track] || (b > 0 && ticks[b] < ticks[b - 1])) return false;
        lastPts[track] = blocks[b].pts;
    }
    lastPts_ = lastPts;
    for (size_t b = 0; b < count; ++b) lastTick_ = std::max(lastTick_, ticks[b]);
    size_t first = 0;
    while (first < count) {
        size_t end = first + 1;
        while (end < count && ticks[end] - ticks[first] <= maxBlockOffset) ++end;
        if (!cluster(blocks + first, ticks.data() + first, end - first)) return false;
        first = end;
    }
    return true;
}

// A cluster at the first block's time, each block a keyframe without
// lacing: the track number (one byte up to track 126), the offset from the
// cluster's time, the flags, the data.
bool MatroskaMuxer::cluster(const MatroskaBlock* blocks, const int64_t* ticks, size_t count) {
    const auto clusterTick = static_cast<uint64_t>(ticks[0]);
    const uint64_t clusterAt = position_ - segmentStart_;
    uint64_t data = ebmlUnsignedElementBytes(mkv::timestamp, clusterTick);
    for (size_t b = 0; b < count; ++b) {
        const uint64_t blockData = 4 + blocks[b].bytes;
        data += ebmlHeadBytes(mkv::simpleBlock, blockData) + blockData;
    }
    std::vector<unsigned char> head;
    if (layout_ == MatroskaLayout::live) {
        putEbmlId(head, mkv::cluster);
        putEbmlUnknownSize(head);
    } else {
        if (data > ebmlMaxSize) return false;
        putEbmlHead(head, mkv::cluster, data);
    }
    putEbmlUnsigned(head, mkv::timestamp, clusterTick);
    bool cued = false;
    for (size_t b = 0; b < count; ++b) {
        const MatroskaBlock& block = blocks[b];
        const uint64_t offset = static_cast<uint64_t>(ticks[b]) - clusterTick;
        putEbmlHead(head, mkv::simpleBlock, 4 + block.bytes);
        putEbmlSize(head, block.track + 1);
        head.push_back(static_cast<unsigned char>(offset >> 8));
        head.push_back(static_cast<unsigned char>(offset));
        head.push_back(mkv::blockKeyframe);
        if (!put(head) || !put(block.data, block.bytes)) return false;
        head.clear();
        if (!cued && block.track == cueTrack_ && layout_ == MatroskaLayout::indexed) {
            cues_.add(static_cast<uint64_t>(ticks[b]), clusterAt);
            cued = true;
        }
    }
    return true;
}

bool MatroskaMuxer::finish(size_t track, int64_t endPts) {
    if (!begin()) return false;
    if (finished_) return !failed_;
    finished_ = true;
    const int64_t end = tracks_.empty() ? 0 : ticksOf(track, endPts);
    if (end < 0 || end < lastTick_) failed_ = true;
    if (failed_ || layout_ == MatroskaLayout::live) return !failed_;
    // Each step leaves a valid file: the Cues first, then what points at
    // them, then the length and the size that take in all.
    const uint64_t cuesAt = position_ - segmentStart_;
    if (cues_.points() > 0) {
        if (!cues_.write([this](const unsigned char* data, size_t bytes) { return put(data, bytes); })) return false;
        std::vector<unsigned char> entry;
        putEbml(entry, seekEntry(mkv::cues, cuesAt));
        if (!rewrite(cuesSeekAt_, entry)) return false;
    }
    if (end > 0) {
        std::vector<unsigned char> duration;
        putEbml(duration, E::floating(mkv::duration, static_cast<double>(end)));
        if (!rewrite(durationAt_, duration)) return false;
    }
    std::vector<unsigned char> size;
    putEbmlSize(size, position_ - segmentStart_, 8);
    return rewrite(segmentSizeAt_, size);
}
