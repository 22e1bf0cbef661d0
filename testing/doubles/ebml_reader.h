// A reader of Matroska streams for the tests, written from the EBML and
// Matroska documents on their own (it shares no code with the writer): it
// walks the element tree, known sizes and unknown ones alike, checks that
// every element fits its parent and that every ID and size is well formed,
// decodes the values the client's streams hold, and says what it found or
// where the stream breaks the format. A stream cut short is read up to its
// last whole element, and the cut is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ebmlread {

// The master elements this reader descends into, and the top-level ones,
// which end a Cluster of unknown size.
inline const std::set<uint32_t>& masterIds() {
    static const std::set<uint32_t> ids{0x1A45DFA3, 0x18538067, 0x114D9B74, 0x4DBB,     0x1549A966, 0x1654AE6B, 0xAE,
                                        0xE0,       0x55B0,     0xE1,       0x1F43B675, 0x1C53BB6B, 0xBB,       0xB7};
    return ids;
}
inline const std::set<uint32_t>& topLevelIds() {
    static const std::set<uint32_t> ids{0x114D9B74, 0x1549A966, 0x1654AE6B, 0x1F43B675,
                                        0x1C53BB6B, 0x1043A770, 0x1254C367, 0x1941A469};
    return ids;
}

struct Element {
    uint32_t id = 0;
    uint64_t position = 0;   // of its ID in the stream
    uint64_t dataStart = 0;  // of its content
    uint64_t size = 0;       // of its content, as read (for an unknown size: as far as it reached)
    int sizeLength = 0;      // bytes of its size field
    bool unknownSize = false;
    bool cut = false;  // the stream ends inside it
    std::vector<Element> children;

    const Element* child(uint32_t childId) const {
        for (const Element& c : children) {
            if (c.id == childId) return &c;
        }
        return nullptr;
    }
    std::vector<const Element*> all(uint32_t childId) const {
        std::vector<const Element*> found;
        for (const Element& c : children) {
            if (c.id == childId) found.push_back(&c);
        }
        return found;
    }
};

struct Document {
    std::vector<unsigned char> bytes;
    std::vector<Element> top;
    std::string error;  // empty: the whole stream is well formed
    std::string cut;    // what the stream ends inside, when it is cut short

    uint64_t unsignedOf(const Element& e) const {
        uint64_t v = 0;
        for (uint64_t i = 0; i < e.size; ++i) v = v << 8 | bytes[e.dataStart + i];
        return v;
    }
    double floatOf(const Element& e) const {
        if (e.size == 4) {
            uint32_t bits = static_cast<uint32_t>(unsignedOf(e));
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        uint64_t bits = unsignedOf(e);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    std::string stringOf(const Element& e) const {
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(e.dataStart),
                           bytes.begin() + static_cast<std::ptrdiff_t>(e.dataStart + e.size));
    }
    // The value of a child, or `absent` without one.
    uint64_t unsignedAt(const Element* parent, uint32_t id, uint64_t absent = UINT64_MAX) const {
        const Element* c = parent ? parent->child(id) : nullptr;
        return c ? unsignedOf(*c) : absent;
    }
    std::string stringAt(const Element* parent, uint32_t id) const {
        const Element* c = parent ? parent->child(id) : nullptr;
        return c ? stringOf(*c) : "(none)";
    }
};

class Parser {
public:
    explicit Parser(Document& d) : d_(d) {}

    // The elements from `at` up to `end`; for an unknown size (end is the
    // stream's end) until an element that cannot be a child begins.
    std::vector<Element> elements(uint64_t& at, uint64_t end, uint32_t parent, bool parentUnknown) {
        std::vector<Element> list;
        while (at < end && d_.error.empty()) {
            const uint64_t start = at;
            uint32_t id = 0;
            Element e;
            if (!readId(at, id)) return list;
            if (parentUnknown && endsUnknown(parent, id)) {
                at = start;
                return list;
            }
            e.id = id;
            e.position = start;
            uint64_t size = 0;
            if (!readSize(at, size, e.sizeLength, e.unknownSize)) return list;
            e.dataStart = at;
            const bool master = masterIds().count(id) != 0;
            if (e.unknownSize && !master) return fail("unknown size of a non-master element", start), list;
            uint64_t contentEnd = e.unknownSize ? end : at + size;
            if (!e.unknownSize && contentEnd > d_.bytes.size()) {
                // Cut short: what it holds is read up to the stream's end.
                e.cut = true;
                if (d_.cut.empty()) d_.cut = "element " + hex(id) + " at " + std::to_string(start);
                contentEnd = d_.bytes.size();
            } else if (!e.unknownSize && contentEnd > end) {
                return fail("element " + hex(id) + " overruns its parent", start), list;
            }
            if (master) {
                uint64_t inner = at;
                e.children = elements(inner, contentEnd, id, e.unknownSize);
                if (e.unknownSize) contentEnd = inner;
                if (d_.error.empty() && !e.cut && inner != contentEnd) {
                    return fail("children of " + hex(id) + " do not fill it", start), list;
                }
            }
            e.size = contentEnd - at;
            at = contentEnd;
            list.push_back(e);
        }
        return list;
    }

private:
    static std::string hex(uint32_t id) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", id);
        return text;
    }
    void fail(const std::string& what, uint64_t at) {
        if (d_.error.empty()) d_.error = what + " at " + std::to_string(at);
    }
    // An unknown-size Segment runs to the stream's end; an unknown-size
    // Cluster ends where a top-level element begins.
    static bool endsUnknown(uint32_t parent, uint32_t id) {
        if (parent == 0x18538067) return id == 0x1A45DFA3 || id == 0x18538067;
        return topLevelIds().count(id) != 0 || id == 0x1A45DFA3 || id == 0x18538067;
    }
    bool readId(uint64_t& at, uint32_t& id) {
        if (at >= d_.bytes.size()) return false;
        const unsigned char first = d_.bytes[at];
        int length = 0;
        while (length < 4 && (first & (0x80 >> length)) == 0) ++length;
        if (length == 4) return fail("an ID longer than 4 bytes", at), false;
        length += 1;
        if (at + static_cast<uint64_t>(length) > d_.bytes.size()) {
            d_.cut = "an ID at " + std::to_string(at);
            return false;
        }
        id = 0;
        for (int i = 0; i < length; ++i) id = id << 8 | d_.bytes[at + static_cast<uint64_t>(i)];
        at += static_cast<uint64_t>(length);
        return true;
    }
    bool readSize(uint64_t& at, uint64_t& size, int& length, bool& unknown) {
        if (at >= d_.bytes.size()) {
            d_.cut = "a size at " + std::to_string(at);
            return false;
        }
        const unsigned char first = d_.bytes[at];
        length = 1;
        while (length <= 8 && (first & (0x100 >> length)) == 0) ++length;
        if (length > 8) return fail("a size longer than 8 bytes", at), false;
        if (at + static_cast<uint64_t>(length) > d_.bytes.size()) {
            d_.cut = "a size at " + std::to_string(at);
            return false;
        }
        size = first & ((0x100 >> length) - 1);
        for (int i = 1; i < length; ++i) size = size << 8 | d_.bytes[at + static_cast<uint64_t>(i)];
        unknown = size == (uint64_t{1} << (7 * length)) - 1;
        at += static_cast<uint64_t>(length);
        return true;
    }

    Document& d_;
};

inline Document read(const std::vector<unsigned char>& bytes) {
    Document d;
    d.bytes = bytes;
    uint64_t at = 0;
    d.top = Parser(d).elements(at, bytes.size(), 0, false);
    return d;
}

// A SimpleBlock's fields.
struct Block {
    uint64_t track = 0;
    int16_t offset = 0;  // from the cluster's timestamp
    unsigned flags = 0;
    uint64_t dataStart = 0;
    uint64_t dataBytes = 0;
    uint64_t clusterTime = 0;
    uint64_t time() const { return clusterTime + static_cast<uint64_t>(int64_t{offset}); }
};

inline Block blockOf(const Document& d, const Element& e, uint64_t clusterTime) {
    Block b;
    b.clusterTime = clusterTime;
    uint64_t at = e.dataStart;
    const unsigned char first = d.bytes[at];
    int length = 1;
    while (length <= 8 && (first & (0x100 >> length)) == 0) ++length;
    b.track = first & ((0x100 >> length) - 1);
    for (int i = 1; i < length; ++i) b.track = b.track << 8 | d.bytes[at + static_cast<uint64_t>(i)];
    at += static_cast<uint64_t>(length);
    b.offset = static_cast<int16_t>(d.bytes[at] << 8 | d.bytes[at + 1]);
    b.flags = d.bytes[at + 2];
    b.dataStart = at + 3;
    b.dataBytes = e.dataStart + e.size - b.dataStart;
    return b;
}

// What a stream holds, as the tests look at it.
struct Track {
    uint64_t number = 0, uid = 0, type = 0, lacing = 1, defaultDuration = 0;
    std::string codec, language;
    // Video.
    uint64_t width = 0, height = 0;
    std::string fourcc;
    bool hasColour = false;
    std::map<uint32_t, uint64_t> colour;  // by element ID
    // Audio.
    double samplingFrequency = 0;
    uint64_t channels = 0, bitDepth = 0;
};

struct Cluster {
    uint64_t position = 0;  // in the Segment
    uint64_t time = 0;
    bool unknownSize = false;
    bool cut = false;
    std::vector<Block> blocks;  // the whole ones
};

struct Cue {
    uint64_t time = 0, track = 0, clusterPosition = 0;
};

struct Stream {
    Document doc;
    std::map<uint32_t, uint64_t> header;  // the EBML header's numbers, by ID
    std::string docType;
    bool segmentUnknownSize = false;
    uint64_t segmentStart = 0;  // of the Segment's content
    uint64_t segmentSize = 0;
    uint64_t timestampScale = 1000000;
    std::string muxingApp, writingApp;
    bool hasDuration = false;
    double duration = 0;
    std::map<uint32_t, uint64_t> seeks;  // SeekID: SeekPosition
    std::vector<Track> tracks;
    std::vector<Cluster> clusters;
    bool hasCues = false;
    std::vector<Cue> cues;
    std::vector<uint32_t> order;             // the Segment's children, in order
    std::map<uint32_t, uint64_t> positions;  // the first of each, in the Segment
    int voids = 0;                           // Void elements anywhere in the header parts
};

inline Stream summarize(const std::vector<unsigned char>& bytes) {
    Stream s;
    s.doc = read(bytes);
    const Document& d = s.doc;
    const Element* segment = nullptr;
    for (const Element& e : d.top) {
        if (e.id == 0x1A45DFA3) {
            for (const Element& c : e.children) {
                if (c.id == 0x4282) {
                    s.docType = d.stringOf(c);
                } else {
                    s.header[c.id] = d.unsignedOf(c);
                }
            }
        }
        if (e.id == 0x18538067) segment = &e;
    }
    if (segment == nullptr) return s;
    s.segmentUnknownSize = segment->unknownSize;
    s.segmentStart = segment->dataStart;
    s.segmentSize = segment->size;
    for (const Element& e : segment->children) {
        s.order.push_back(e.id);
        if (s.positions.count(e.id) == 0) s.positions[e.id] = e.position - s.segmentStart;
        for (const Element& c : e.children) s.voids += c.id == 0xEC;
        if (e.id == 0x114D9B74) {
            for (const Element* seek : e.all(0x4DBB)) {
                const Element* id = seek->child(0x53AB);
                if (id != nullptr) s.seeks[static_cast<uint32_t>(d.unsignedOf(*id))] = d.unsignedAt(seek, 0x53AC);
            }
        } else if (e.id == 0x1549A966) {
            s.timestampScale = d.unsignedAt(&e, 0x2AD7B1, 1000000);
            s.muxingApp = d.stringAt(&e, 0x4D80);
            s.writingApp = d.stringAt(&e, 0x5741);
            if (const Element* duration = e.child(0x4489)) {
                s.hasDuration = true;
                s.duration = d.floatOf(*duration);
            }
        } else if (e.id == 0x1654AE6B) {
            for (const Element* entry : e.all(0xAE)) {
                Track t;
                t.number = d.unsignedAt(entry, 0xD7);
                t.uid = d.unsignedAt(entry, 0x73C5);
                t.type = d.unsignedAt(entry, 0x83);
                t.lacing = d.unsignedAt(entry, 0x9C, 1);
                t.defaultDuration = d.unsignedAt(entry, 0x23E383, 0);
                t.codec = d.stringAt(entry, 0x86);
                t.language = d.stringAt(entry, 0x22B59C);
                if (const Element* video = entry->child(0xE0)) {
                    t.width = d.unsignedAt(video, 0xB0);
                    t.height = d.unsignedAt(video, 0xBA);
                    t.fourcc = d.stringAt(video, 0x2EB524);
                    if (const Element* colour = video->child(0x55B0)) {
                        t.hasColour = true;
                        for (const Element& c : colour->children) t.colour[c.id] = d.unsignedOf(c);
                    }
                }
                if (const Element* audio = entry->child(0xE1)) {
                    if (const Element* f = audio->child(0xB5)) t.samplingFrequency = d.floatOf(*f);
                    t.channels = d.unsignedAt(audio, 0x9F);
                    t.bitDepth = d.unsignedAt(audio, 0x6264);
                }
                s.tracks.push_back(t);
            }
        } else if (e.id == 0x1F43B675) {
            Cluster c;
            c.position = e.position - s.segmentStart;
            c.unknownSize = e.unknownSize;
            c.cut = e.cut;
            c.time = d.unsignedAt(&e, 0xE7, 0);
            for (const Element* block : e.all(0xA3)) {
                if (!block->cut) c.blocks.push_back(blockOf(d, *block, c.time));
            }
            s.clusters.push_back(c);
        } else if (e.id == 0x1C53BB6B) {
            s.hasCues = true;
            for (const Element* point : e.all(0xBB)) {
                for (const Element* positions : point->all(0xB7)) {
                    s.cues.push_back(
                        {d.unsignedAt(point, 0xB3), d.unsignedAt(positions, 0xF7), d.unsignedAt(positions, 0xF1)});
                }
            }
        }
    }
    return s;
}

}  // namespace ebmlread
