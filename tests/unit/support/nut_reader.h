// A reader of NUT streams for the tests, written from the format's syntax
// on its own (it shares no code with the writer): it walks the stream,
// checks every checksum, decodes the headers, syncpoints and frame headers,
// and says what it found or where the stream breaks the format.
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

struct File {
    std::string error;  // empty when the whole stream follows the format
    MainHeader main;
    std::vector<StreamHeader> streams;
    std::vector<Item> items;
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
        if (n > size_ - at_) ok_ = false;
        else at_ += n;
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
    return f;
}

}  // namespace nutread
