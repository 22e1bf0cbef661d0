#include "client/outputs/nut_muxer.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace {

constexpr char fileIdString[] = "nut/multimedia container";  // written with its terminating zero

// Every startcode is 'N', a second letter and 48 fixed bits.
constexpr uint64_t startcode(char letter, uint64_t low48) {
    return ((uint64_t{'N'} << 8 | static_cast<unsigned char>(letter)) << 48) + low48;
}
constexpr uint64_t mainStartcode = startcode('M', 0x7A561F5F04ADULL);
constexpr uint64_t streamStartcode = startcode('S', 0x11405BF2F9DBULL);
constexpr uint64_t syncpointStartcode = startcode('K', 0xE4ADEECA4569ULL);
constexpr uint64_t indexStartcode = startcode('X', 0xDD672F23E64EULL);

constexpr uint64_t nutVersion = 3;
// A packet whose forward pointer exceeds this carries a checksum of its header.
constexpr uint64_t longPacket = 4096;

// Frame flags.
constexpr uint64_t flagKey = 1;
constexpr uint64_t flagCodedPts = 8;
constexpr uint64_t flagSizeMsb = 32;
constexpr uint64_t flagChecksum = 64;
constexpr uint64_t flagInvalid = 8192;
constexpr uint64_t flagFixedFps = 1;  // a stream flag

// The frame code byte 'N' is never a frame: it begins every startcode.
constexpr int forbiddenFrameCode = 'N';

enum StreamClass : uint64_t { classVideo = 0, classAudio = 1 };

// Each frame code this writer uses stands for one track; every frame is a
// keyframe with its full timestamp, its whole size in data_size_msb (the
// multiplier is 1) and a header checksum, so no frame depends on another's
// header and any size, however large, is coded the same way. Codes 0 and
// 255 and all codes after the tracks' are marked invalid, which lets a
// reader notice a damaged frame header at once.
constexpr uint64_t frameFlags = flagKey | flagCodedPts | flagSizeMsb | flagChecksum;

// One run of consecutive frame codes in the main header's table.
struct FrameCodeRun {
    uint64_t flags;
    uint64_t stream;
    int count;  // codes, not counting the forbidden one
};

std::vector<FrameCodeRun> frameCodeRuns(size_t tracks) {
    std::vector<FrameCodeRun> runs{{flagInvalid, 0, 1}};  // code 0
    for (size_t t = 0; t < tracks; ++t) runs.push_back({frameFlags, t, 1});
    const int used = 1 + static_cast<int>(tracks);
    runs.push_back({flagInvalid, 0, 256 - used - (used <= forbiddenFrameCode ? 1 : 0)});
    return runs;
}

// The frame code of a track: codes count up from 1, stepping over 'N'.
unsigned char frameCodeOf(size_t track) {
    int code = 1 + static_cast<int>(track);
    if (code >= forbiddenFrameCode) ++code;
    return static_cast<unsigned char>(code);
}

void putFixed(std::vector<unsigned char>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putBinary(std::vector<unsigned char>& out, const std::vector<unsigned char>& bytes) {
    putNutNumber(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The codec identification: the pixel format's code for the video ("BGRA",
// "I420" ...); for PCM "P", S or U for
// signed or unsigned, "D" for the default interleaving, and the bits
// (little-endian samples).
std::vector<unsigned char> fourcc(const NutTrack& track) {
    if (track.kind == NutTrackKind::video) {
        const char* code = nutCodeOf(track.pixelFormat);
        return std::vector<unsigned char>(code, code + 4);
    }
    const unsigned char sign = track.bitsPerSample == 8 ? 'U' : 'S';
    return {'P', sign, 'D', static_cast<unsigned char>(track.bitsPerSample)};
}

std::array<uint32_t, 256> checksumTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}

}  // namespace

NutTrack NutTrack::video(int32_t width, int32_t height, int32_t rate, int32_t scale, PixelFormat format) {
    NutTrack t;
    t.kind = NutTrackKind::video;
    t.pixelFormat = format;
    t.width = width;
    t.height = height;
    t.rate = rate;
    t.scale = scale;
    return t;
}

NutTrack NutTrack::audio(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    NutTrack t;
    t.kind = NutTrackKind::audio;
    t.sampleRate = sampleRate;
    t.channels = channels;
    t.bitsPerSample = bitsPerSample;
    return t;
}

uint32_t nutChecksum(const unsigned char* data, size_t bytes, uint32_t crc) {
    static const std::array<uint32_t, 256> table = checksumTable();
    for (size_t i = 0; i < bytes; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ data[i]];
    return crc;
}

namespace {

// convert_ts: a time in ticks of another base, truncated; with 64-bit
// unsigned numbers as the format defines it (exact for every time base
// below 2^31 and any time a stream reaches).
uint64_t convertTicks(const NutTime& from, uint64_t toNum, uint64_t toDen) {
    const uint64_t ln = from.num * from.ticks;
    const uint64_t sn = toDen;
    const uint64_t d1 = from.den;
    const uint64_t d2 = toNum;
    return (ln / d1 * sn + ln % d1 * sn / d1) / d2;
}

}  // namespace

int compareNutTimes(const NutTime& a, const NutTime& b) {
    if (convertTicks(a, b.num, b.den) < b.ticks) return -1;
    if (convertTicks(b, a.num, a.den) < a.ticks) return 1;
    return 0;
}

NutTime NutMuxer::timeOf(size_t track, int64_t pts) const {
    const TimeBase& base = timeBases_[timeBaseOf_[track]];
    return {static_cast<uint64_t>(pts), base.num, base.den};
}

NutMuxer::NutMuxer(const std::vector<NutTrack>& tracks, NutSink& sink)
    : tracks_(tracks),
      lastSyncpoint_(tracks.size(), 0),
      hasFrame_(tracks.size(), false),
      lastPts_(tracks.size(), 0),
      index_(tracks.size()),
      sink_(sink) {
    // Time bases are reduced and never repeated, as the format asks.
    for (const NutTrack& t : tracks_) {
        TimeBase base{1, 1};
        if (t.kind == NutTrackKind::video) {
            const uint64_t common = std::gcd(uint64_t(t.scale), uint64_t(t.rate));
            base = {uint64_t(t.scale) / common, uint64_t(t.rate) / common};
        } else {
            base = {1, uint64_t(t.sampleRate)};
        }
        size_t index = 0;
        while (index < timeBases_.size() && (timeBases_[index].num != base.num || timeBases_[index].den != base.den)) {
            ++index;
        }
        if (index == timeBases_.size()) timeBases_.push_back(base);
        timeBaseOf_.push_back(index);
    }
}

bool NutMuxer::put(const unsigned char* data, size_t bytes) {
    if (failed_) return false;
    if (bytes > 0 && !sink_.write(data, bytes)) failed_ = true;
    position_ += bytes;
    return !failed_;
}

// startcode, forward pointer (the body and its checksum), the header's own
// checksum when the packet is long; the body and the body's checksum follow.
std::vector<unsigned char> NutMuxer::packetHeader(uint64_t code, uint64_t forward) const {
    std::vector<unsigned char> head;
    putFixed(head, code, 8);
    putNutNumber(head, forward);
    if (forward > longPacket) putFixed(head, nutChecksum(head.data(), head.size()), 4);
    return head;
}

bool NutMuxer::packet(uint64_t code, const std::vector<unsigned char>& body) {
    const std::vector<unsigned char> head = packetHeader(code, body.size() + 4);
    std::vector<unsigned char> tail;
    putFixed(tail, nutChecksum(body.data(), body.size()), 4);
    return put(head) && put(body) && put(tail);
}

std::vector<unsigned char> NutMuxer::mainHeader() const {
    std::vector<unsigned char> h;
    putNutNumber(h, nutVersion);
    putNutNumber(h, tracks_.size());
    putNutNumber(h, maxDistance);
    putNutNumber(h, timeBases_.size());
    for (const TimeBase& base : timeBases_) {
        putNutNumber(h, base.num);
        putNutNumber(h, base.den);
    }
    // Each run names all six of its fields, so none is carried over from the run before.
    constexpr uint64_t fieldsNamed = 6;
    for (const FrameCodeRun& run : frameCodeRuns(tracks_.size())) {
        putNutNumber(h, run.flags);
        putNutNumber(h, fieldsNamed);
        putNutSigned(h, 0);  // pts delta (the timestamp is always coded)
        putNutNumber(h, 1);  // size multiplier
        putNutNumber(h, run.stream);
        putNutNumber(h, 0);  // size lsb
        putNutNumber(h, 0);  // reserved fields in the frame header
        putNutNumber(h, static_cast<uint64_t>(run.count));
    }
    putNutNumber(h, 0);  // no elision headers besides the empty one
    putNutNumber(h, 0);  // main flags: not in broadcast mode
    return h;
}

std::vector<unsigned char> NutMuxer::streamHeader(size_t track) const {
    const NutTrack& t = tracks_[track];
    const bool video = t.kind == NutTrackKind::video;
    const TimeBase& base = timeBases_[timeBaseOf_[track]];
    std::vector<unsigned char> h;
    putNutNumber(h, track);
    putNutNumber(h, video ? classVideo : classAudio);
    putBinary(h, fourcc(t));
    putNutNumber(h, timeBaseOf_[track]);
    putNutNumber(h, msbPtsShift);
    // At most one second of ticks, as the format recommends; every frame
    // carries a checksum anyway.
    putNutNumber(h, std::max<uint64_t>(1, base.den / base.num));
    putNutNumber(h, 0);  // decode delay: no frame waits for a later one
    putNutNumber(h, video ? flagFixedFps : 0);
    putBinary(h, {});  // no codec data
    if (video) {
        for (uint64_t field : {uint64_t(t.width), uint64_t(t.height), uint64_t{0}, uint64_t{0}, uint64_t{0}}) {
            putNutNumber(h, field);  // width, height, pixel aspect unknown (0:0), colour space unknown
        }
    } else {
        for (uint64_t field : {uint64_t(t.sampleRate), uint64_t{1}, uint64_t(t.channels)}) putNutNumber(h, field);
    }
    return h;
}

bool NutMuxer::headers() {
    bool ok = packet(mainStartcode, mainHeader());
    for (size_t t = 0; t < tracks_.size() && ok; ++t) ok = packet(streamStartcode, streamHeader(t));
    headerCopies_++;
    return ok;
}

bool NutMuxer::begin() {
    if (begun_) return !failed_;
    begun_ = true;
    return put(reinterpret_cast<const unsigned char*>(fileIdString), sizeof fileIdString) && headers();
}

// A syncpoint whose time is the next frame's. Its back pointer leads to the
// nearest earlier syncpoint behind which every track that has had frames has
// a keyframe (every frame is one): the oldest of the syncpoints before each
// track's last frame. With none yet it points at itself.
bool NutMuxer::syncpoint(size_t track, int64_t pts) {
    uint64_t back = position_;
    for (size_t t = 0; t < tracks_.size(); ++t) {
        if (hasFrame_[t] && lastSyncpoint_[t] < back) back = lastSyncpoint_[t];
    }
    std::vector<unsigned char> body;
    putNutNumber(body, static_cast<uint64_t>(pts) * timeBases_.size() + timeBaseOf_[track]);
    putNutNumber(body, (position_ - back) / 16);
    lastSyncpoint_[track] = position_;
    index_.addSyncpoint(position_);
    return packet(syncpointStartcode, body);
}

bool NutMuxer::writeFrame(size_t track, int64_t pts, const unsigned char* data, size_t bytes) {
    if (!begin() || track >= tracks_.size() || pts < 0) return false;
    // Frames in presentation order: every frame's time at or after every
    // earlier frame's, so that each syncpoint's time lies between them.
    const NutTime time = timeOf(track, pts);
    if (compareNutTimes(time, lastTime_) < 0) return false;
    // A track's frames at distinct times: the index steps from one keyframe
    // to the next, and a step of 0 would mean the track's end.
    if (hasFrame_[track] && pts <= lastPts_[track]) return false;
    const NutTrack& t = tracks_[track];
    if (t.kind == NutTrackKind::audio &&
        bytes > static_cast<uint64_t>(maxAudioFrameSamples) * t.channels * (t.bitsPerSample / 8)) {
        return false;
    }
    lastTime_ = time;
    // Copies of the headers at the earliest frame boundary after each power of two.
    if (position_ >= nextHeadersAt_) {
        if (!headers()) return false;
        while (nextHeadersAt_ <= position_) nextHeadersAt_ *= 2;
    }
    // A syncpoint before every frame: a frame is the only thing between two
    // startcodes, however large it is, and a reader can start at any frame.
    if (!syncpoint(track, pts)) return false;
    hasFrame_[track] = true;
    lastPts_[track] = pts;
    index_.addKeyframe(track, pts);
    std::vector<unsigned char> head{frameCodeOf(track)};
    putNutNumber(head, static_cast<uint64_t>(pts) + (uint64_t{1} << msbPtsShift));  // a full timestamp
    putNutNumber(head, bytes);
    putFixed(head, nutChecksum(head.data(), head.size()), 4);
    return put(head) && put(data, bytes);
}

// The headers come right before the index, and the format keeps at least
// three copies of them in a stream. The index's max_pts, "the highest pts
// in the file", is the closing syncpoint's: the time the last frame ends,
// so a reader takes the stream's whole length from it.
bool NutMuxer::finish(size_t track, int64_t endPts) {
    if (!begin() || track >= tracks_.size() || endPts < 0) return false;
    if (compareNutTimes(timeOf(track, endPts), lastTime_) < 0) return false;
    bool ok = syncpoint(track, endPts) && headers();
    while (ok && headerCopies_ < 3) ok = headers();
    return ok && writeIndex(static_cast<uint64_t>(endPts) * timeBases_.size() + timeBaseOf_[track]);
}

// max_pts, the count of syncpoints, the index's tables, then index_ptr: the
// whole packet's length, so that it ends 12 bytes before the stream's end.
// The tables go out straight from the index, the checksum taken on the way.
bool NutMuxer::writeIndex(uint64_t maxPts) {
    index_.close();
    std::vector<unsigned char> lead;
    putNutNumber(lead, maxPts);
    putNutNumber(lead, index_.syncpoints());
    const uint64_t forward = lead.size() + index_.codedBytes() + 8 + 4;
    const std::vector<unsigned char> head = packetHeader(indexStartcode, forward);
    std::vector<unsigned char> pointer;
    putFixed(pointer, head.size() + forward, 8);
    uint32_t crc = nutChecksum(lead.data(), lead.size());
    bool ok = put(head) && put(lead) && index_.write([&](const unsigned char* data, size_t bytes) {
        crc = nutChecksum(data, bytes, crc);
        return put(data, bytes);
    });
    crc = nutChecksum(pointer.data(), pointer.size(), crc);
    std::vector<unsigned char> tail;
    putFixed(tail, crc, 4);
    return ok && put(pointer) && put(tail);
}
