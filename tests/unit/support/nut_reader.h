// A reader of NUT streams for the tests, written from the format's syntax
// on its own (it shares no code with the writer): it walks the stream,
// checks every checksum, decodes the headers, syncpoints, frame headers and
// the index, checks the index against the syncpoints and keyframes it
// found, and says what it found or where the stream breaks the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nutread {

constexpr uint64_t mainCode = 0x4E4D7A561F5F04ADULL;
constexpr uint64_t streamCode = 0x4E5311405BF2F9DBULL;
constexpr uint64_t syncpointCode = 0x4E4BE4ADEECA4569ULL;
constexpr uint64_t indexCode = 0x4E58DD672F23E64EULL;

struct FrameCode {
    uint64_t flags = 0;
    uint64_t stream = 0;
    uint64_t mul = 1;
    uint64_t lsb = 0;
    int64_t ptsDelta = 0;
    uint64_t reserved = 0;
};

struct StreamHeader {
    uint64_t id = 0, streamClass = 0, timeBase = 0, msbPtsShift = 0, maxPtsDistance = 0, decodeDelay = 0, flags = 0;
    std::string fourcc;
    uint64_t width = 0, height = 0, sampleWidth = 0, sampleHeight = 0, colourSpace = 0;
    uint64_t sampleRateNum = 0, sampleRateDen = 0, channels = 0;
};

struct MainHeader {
    uint64_t version = 0, streams = 0, maxDistance = 0, headerCountMinus1 = 0, mainFlags = 0;
    std::vector<std::pair<uint64_t, uint64_t>> timeBases;
    FrameCode codes[256];
};

// One thing of the stream in order: a packet (startcode set) or a frame.
struct Item {
    uint64_t position = 0;
    uint64_t startcode = 0;           // 0 for a frame
    std::vector<unsigned char> body;  // a packet's body (without checksum)
    bool longHeader = false;          // the packet header carried its own checksum
    // Syncpoints.
    uint64_t keyPts = 0, keyTimeBase = 0, backPtrDiv16 = 0;
    // Frames.
    unsigned frameCode = 0;
    uint64_t stream = 0, flags = 0, size = 0, headerBytes = 0;
    int64_t pts = 0;
    const unsigned char* data = nullptr;
};

// The index as the stream holds it.
struct Index {
    bool present = false;
    uint64_t position = 0;
    uint64_t maxPts = 0, maxPtsTimeBase = 0;
    std::vector<uint64_t> syncpoints;               // positions, rounded down to 16 bytes
    std::vector<std::vector<bool>> hasKeyframe;     // per stream, per syncpoint: one between it and the one before
    std::vector<std::vector<int64_t>> keyframePts;  // per stream, per syncpoint (-1 where none)
    uint64_t pointer = 0;                           // index_ptr
};

struct File {
    std::string error;  // empty when the whole stream follows the format
    MainHeader main;
    std::vector<StreamHeader> streams;
    std::vector<Item> items;
    Index index;
    int mainHeaders = 0;
    std::vector<const Item*> frames(uint64_t stream) const {
        std::vector<const Item*> out;
        for (const Item& item : items) {
            if (item.startcode == 0 && item.stream == stream) out.push_back(&item);
        }
        return out;
    }
};

inline uint32_t crc(const unsigned char* data, size_t n) {
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        value ^= uint32_t{data[i]} << 24;
        for (int b = 0; b < 8; ++b) value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    return value;
}

class Cursor {
public:
    Cursor(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    bool end() const { return at_ >= size_; }
    uint64_t fixed(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | byte();
        return v;
    }
    unsigned byte() {
        if (at_ >= size_) {
            ok_ = false;
            return 0;
        }
        return data_[at_++];
    }
    uint64_t v() {
        uint64_t value = 0;
        for (int i = 0; i < 10; ++i) {
            unsigned b = byte();
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) return value;
        }
        ok_ = false;
        return 0;
    }
    int64_t s() {
        uint64_t t = v() + 1;
        return (t & 1) ? -static_cast<int64_t>(t >> 1) : static_cast<int64_t>(t >> 1);
    }
    std::string vb() {
        uint64_t n = v();
        std::string out;
        for (uint64_t i = 0; i < n && ok_; ++i) out += static_cast<char>(byte());
        return out;
    }
    void skip(uint64_t n) {
        if (n > size_ - at_)
            ok_ = false;
        else
            at_ += n;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

inline void parseMain(const std::vector<unsigned char>& body, MainHeader& m, std::string& error) {
    Cursor c(body.data(), body.size());
    m.version = c.v();
    m.streams = c.v();
    m.maxDistance = c.v();
    const uint64_t bases = c.v();
    for (uint64_t i = 0; i < bases && c.ok(); ++i) {
        uint64_t num = c.v();
        m.timeBases.push_back({num, c.v()});
    }
    int64_t pts = 0;
    uint64_t mul = 1, stream = 0;
    for (int i = 0; i < 256 && c.ok();) {
        const uint64_t flags = c.v();
        const uint64_t fields = c.v();
        if (fields > 0) pts = c.s();
        if (fields > 1) mul = c.v();
        if (fields > 2) stream = c.v();
        const uint64_t size = fields > 3 ? c.v() : 0;
        const uint64_t res = fields > 4 ? c.v() : 0;
        const uint64_t count = fields > 5 ? c.v() : mul - size;
        for (uint64_t j = 6; j < fields; ++j) c.v();
        if (count == 0 || count > 256) error = "bad frame code count";
        for (uint64_t j = 0; j < count && i < 256; ++j, ++i) {
            if (i == 'N') {
                m.codes[i].flags = 8192;
                --j;
                continue;
            }
            m.codes[i] = FrameCode{flags, stream, mul, size + j, pts, res};
        }
    }
    m.headerCountMinus1 = c.v();
    m.mainFlags = c.v();
    if (!c.ok() || !c.end()) error = "main header length";
}

inline StreamHeader parseStream(const std::vector<unsigned char>& body, std::string& error) {
    Cursor c(body.data(), body.size());
    StreamHeader h;
    h.id = c.v();
    h.streamClass = c.v();
    h.fourcc = c.vb();
    h.timeBase = c.v();
    h.msbPtsShift = c.v();
    h.maxPtsDistance = c.v();
    h.decodeDelay = c.v();
    h.flags = c.v();
    c.vb();  // codec data
    if (h.streamClass == 0) {
        h.width = c.v();
        h.height = c.v();
        h.sampleWidth = c.v();
        h.sampleHeight = c.v();
        h.colourSpace = c.v();
    } else if (h.streamClass == 1) {
        h.sampleRateNum = c.v();
        h.sampleRateDen = c.v();
        h.channels = c.v();
    }
    if (!c.ok() || !c.end()) error = "stream header length";
    return h;
}

// The index packet's body (the checksum is checked by the caller): max_pts,
// the syncpoint positions, per stream the keyframe flags (runs or bit
// masks) and the keyframes' times, and index_ptr in its last 8 bytes.
inline void parseIndex(const std::vector<unsigned char>& body, size_t streams, uint64_t timeBases, Index& index,
                       std::string& error) {
    if (body.size() < 8 || timeBases == 0) {
        error = "index too short";
        return;
    }
    Cursor c(body.data(), body.size() - 8);
    const uint64_t maxPts = c.v();
    index.maxPts = maxPts / timeBases;
    index.maxPtsTimeBase = maxPts % timeBases;
    const uint64_t count = c.v();
    if (!c.ok() || count > body.size()) {
        error = "index syncpoint count";
        return;
    }
    uint64_t at = 0;
    for (uint64_t i = 0; i < count && c.ok(); ++i) {
        const uint64_t step = c.v();
        if (step == 0) error = "index syncpoint step 0";
        at += step;
        index.syncpoints.push_back(at * 16);
    }
    index.hasKeyframe.assign(streams, std::vector<bool>(count, false));
    index.keyframePts.assign(streams, std::vector<int64_t>(count, -1));
    for (size_t i = 0; i < streams && c.ok(); ++i) {
        int64_t lastPts = -1;
        for (uint64_t j = 0; j < count && c.ok();) {
            uint64_t x = c.v();
            const bool run = (x & 1) != 0;
            x >>= 1;
            std::vector<bool> flags;
            if (run) {
                const bool flag = (x & 1) != 0;
                x >>= 1;
                if (x > count) {
                    error = "index run too long";
                    return;
                }
                flags.assign(x, flag);
                flags.push_back(!flag);
            } else {
                if (x == 0) {
                    error = "index mask without its stop bit";
                    return;
                }
                for (; x != 1; x >>= 1) flags.push_back((x & 1) != 0);
            }
            if (j + flags.size() > count) error = "index flags past the last syncpoint";
            for (size_t k = 0; k < flags.size() && j < count; ++k, ++j) {
                if (!flags[k]) continue;
                const uint64_t a = c.v();
                if (a == 0) error = "index end of stream (not expected from this writer)";
                index.hasKeyframe[i][j] = true;
                index.keyframePts[i][j] = lastPts + static_cast<int64_t>(a);
                lastPts += static_cast<int64_t>(a);
            }
        }
    }
    if (!c.ok() || !c.end()) error = "index length";
    index.pointer = 0;
    for (size_t k = body.size() - 8; k < body.size(); ++k) index.pointer = index.pointer << 8 | body[k];
}

// t * m1 * m2 in four 32-bit limbs (least significant first), exactly;
// the factors of a time base are below 2^31.
inline std::vector<uint32_t> product(uint64_t t, uint64_t m1, uint64_t m2) {
    std::vector<uint32_t> limbs{static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32), 0, 0};
    for (uint64_t m : {m1, m2}) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            const uint64_t v = uint64_t{limb} * m + carry;
            limb = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
    }
    return limbs;
}

// -1, 0, 1 as time a is before, at or after time b, each in its time base.
inline int compareTimes(uint64_t a, const std::pair<uint64_t, uint64_t>& baseA, uint64_t b,
                        const std::pair<uint64_t, uint64_t>& baseB) {
    const std::vector<uint32_t> left = product(a, baseA.first, baseB.second);
    const std::vector<uint32_t> right = product(b, baseB.first, baseA.second);
    for (size_t i = left.size(); i-- > 0;) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

// The index against the stream: the stream's last packet, its length in
// the last 12 bytes, every syncpoint in order, per stream a keyframe flagged
// exactly where one lies between a syncpoint and the one before, with the
// first one's time, and max_pts the highest time in the stream.
inline void checkIndex(const File& f, size_t fileSize, std::string& error) {
    const Index& index = f.index;
    if (!index.present) {
        error = "no index";
        return;
    }
    if (f.items.empty() || f.items.back().position != index.position) error = "index not at the end";
    if (index.pointer != fileSize - index.position) error = "index_ptr is not the index's length";
    std::vector<const Item*> syncpoints;
    for (const Item& item : f.items) {
        if (item.startcode == syncpointCode) syncpoints.push_back(&item);
    }
    if (syncpoints.size() != index.syncpoints.size()) {
        error = "index lists " + std::to_string(index.syncpoints.size()) + " syncpoints of " +
                std::to_string(syncpoints.size());
        return;
    }
    for (size_t j = 0; j < syncpoints.size(); ++j) {
        if (syncpoints[j]->position < index.syncpoints[j] || syncpoints[j]->position - index.syncpoints[j] > 15) {
            error = "index syncpoint " + std::to_string(j) + " not where the stream has it";
        }
    }
    // The first keyframe of each stream before each syncpoint (after the one before).
    std::vector<std::vector<int64_t>> expected(f.streams.size(), std::vector<int64_t>(syncpoints.size(), -1));
    size_t next = 0;  // the syncpoint after the item
    uint64_t highest = 0, highestBase = 0;
    for (const Item& item : f.items) {
        if (item.startcode == syncpointCode) {
            if (compareTimes(item.keyPts, f.main.timeBases[item.keyTimeBase], highest, f.main.timeBases[highestBase]) >
                0) {
                highest = item.keyPts;
                highestBase = item.keyTimeBase;
            }
            next++;
            continue;
        }
        if (item.startcode != 0) continue;
        const uint64_t base = f.streams[item.stream].timeBase;
        if (compareTimes(static_cast<uint64_t>(item.pts), f.main.timeBases[base], highest,
                         f.main.timeBases[highestBase]) > 0) {
            highest = static_cast<uint64_t>(item.pts);
            highestBase = base;
        }
        if ((item.flags & 1) == 0) continue;
        if (next == syncpoints.size()) {
            error = "a keyframe after the last syncpoint, in no index";
            continue;
        }
        if (expected[item.stream][next] < 0) expected[item.stream][next] = item.pts;
    }
    for (size_t i = 0; i < f.streams.size(); ++i) {
        for (size_t j = 0; j < syncpoints.size(); ++j) {
            if (index.hasKeyframe[i][j] != (expected[i][j] >= 0) || index.keyframePts[i][j] != expected[i][j]) {
                error = "index keyframe of stream " + std::to_string(i) + " at syncpoint " + std::to_string(j);
            }
        }
    }
    if (index.maxPtsTimeBase >= f.main.timeBases.size() ||
        compareTimes(index.maxPts, f.main.timeBases[index.maxPtsTimeBase], highest, f.main.timeBases[highestBase]) !=
            0) {
        error = "max_pts is not the stream's highest time";
    }
}

inline File read(const std::vector<unsigned char>& bytes) {
    File f;
    static const char id[] = "nut/multimedia container";
    if (bytes.size() < sizeof id || std::memcmp(bytes.data(), id, sizeof id) != 0) {
        f.error = "no file id string";
        return f;
    }
    Cursor c(bytes.data(), bytes.size());
    c.skip(sizeof id);
    std::vector<int64_t> lastPts;
    while (!c.end() && f.error.empty()) {
        Item item;
        item.position = c.at();
        if (bytes[c.at()] == 'N') {
            item.startcode = c.fixed(8);
            const uint64_t forward = c.v();
            item.longHeader = forward > 4096;
            if (item.longHeader) {
                const size_t headEnd = c.at();
                if (c.fixed(4) != crc(&bytes[item.position], headEnd - item.position)) f.error = "header checksum";
            }
            if (forward < 4 || forward > bytes.size() - c.at()) {
                f.error = "forward pointer past the end";
                break;
            }
            item.body.assign(&bytes[c.at()], &bytes[c.at()] + forward - 4);
            c.skip(forward - 4);
            if (c.fixed(4) != crc(item.body.data(), item.body.size())) f.error = "packet checksum";
            if (item.startcode == mainCode) {
                MainHeader m;
                parseMain(item.body, m, f.error);
                if (f.mainHeaders++ == 0) {
                    f.main = m;
                    lastPts.assign(m.streams, 0);
                }
            } else if (item.startcode == streamCode) {
                StreamHeader h = parseStream(item.body, f.error);
                if (f.streams.size() < f.main.streams) f.streams.push_back(h);
            } else if (item.startcode == syncpointCode) {
                Cursor s(item.body.data(), item.body.size());
                const uint64_t t = s.v();
                const uint64_t bases = f.main.timeBases.size();
                item.keyPts = bases == 0 ? 0 : t / bases;
                item.keyTimeBase = bases == 0 ? 0 : t % bases;
                item.backPtrDiv16 = s.v();
                if (!s.ok() || !s.end()) f.error = "syncpoint length";
                for (size_t i = 0; i < f.streams.size(); ++i) lastPts[i] = -1;  // coded pts needed after it
            } else if (item.startcode == indexCode) {
                if (f.index.present) f.error = "a second index";
                f.index.present = true;
                f.index.position = item.position;
                parseIndex(item.body, f.streams.size(), f.main.timeBases.size(), f.index, f.error);
            } else {
                f.error = "unknown startcode";
            }
        } else {
            item.frameCode = c.byte();
            const FrameCode& code = f.main.codes[item.frameCode];
            uint64_t flags = code.flags;
            if (flags & 8192) {
                f.error = "invalid frame code " + std::to_string(item.frameCode);
                break;
            }
            if (flags & 4096) flags ^= c.v();
            item.stream = (flags & 16) ? c.v() : code.stream;
            if (item.stream >= f.streams.size()) {
                f.error = "frame of an unknown stream";
                break;
            }
            const StreamHeader& stream = f.streams[item.stream];
            if (flags & 8) {
                const uint64_t coded = c.v();
                if (coded < (uint64_t{1} << stream.msbPtsShift)) f.error = "lsb pts (not expected from this writer)";
                item.pts = static_cast<int64_t>(coded - (uint64_t{1} << stream.msbPtsShift));
            } else {
                item.pts = lastPts[item.stream] + code.ptsDelta;
            }
            const uint64_t msb = (flags & 32) ? c.v() : 0;
            if (flags & 2048) c.s();
            if (flags & 1024) c.v();
            const uint64_t reserved = (flags & 128) ? c.v() : code.reserved;
            for (uint64_t i = 0; i < reserved; ++i) c.v();
            item.size = code.lsb + msb * code.mul;
            if (flags & 64) {
                const size_t headEnd = c.at();
                if (c.fixed(4) != crc(&bytes[item.position], headEnd - item.position)) f.error = "frame checksum";
            } else if (item.size > 2 * f.main.maxDistance) {
                f.error = "large frame without a checksum";
            }
            item.flags = flags;
            item.headerBytes = c.at() - item.position;
            item.data = &bytes[0] + c.at();
            c.skip(item.size);
            lastPts[item.stream] = item.pts;
        }
        if (!c.ok() && f.error.empty()) f.error = "cut short";
        f.items.push_back(std::move(item));
    }
    if (f.error.empty()) checkIndex(f, bytes.size(), f.error);
    return f;
}

}  // namespace nutread
