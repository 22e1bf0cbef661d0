/*
 * Builds EBML elements, the nested records of ID, size and content that Matroska is made of, and
 * appends their bytes to a vector. The factory functions fill a tree of elements, and putEbml
 * walks it from the top. Since a size stands before its content, a parent's size is summed from
 * its children before they are written, so the functions that count bytes must agree exactly with
 * those that write them.
 */
#include "client/outputs/ebml_writer.h"

#include <cstring>

namespace {

void putBigEndian(std::vector<unsigned char>& out, uint64_t value, int bytes) {
    // Highest byte first: 0x1234 in 2 bytes gives 0x12, 0x34. Bits above the given width are
    // dropped.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

// A width above 0 fixes the number of content bytes whatever the value, which must fit in them;
// otherwise the fewest bytes are used.
EbmlElement EbmlElement::unsignedInteger(uint32_t id, uint64_t value, int width) {
    EbmlElement e;
    e.id = id;
    e.type = EbmlType::unsignedInteger;
    e.number = value;
    e.width = width;
    return e;
}

EbmlElement EbmlElement::floating(uint32_t id, double value) {
    EbmlElement e;
    e.id = id;
    e.type = EbmlType::floating;
    e.real = value;
    return e;
}

EbmlElement EbmlElement::string(uint32_t id, const std::string& value) {
    EbmlElement e;
    e.id = id;
    e.type = EbmlType::string;
    e.bytes = value;
    return e;
}

EbmlElement EbmlElement::binary(uint32_t id, const std::string& value) {
    EbmlElement e = string(id, value);
    e.type = EbmlType::binary;
    return e;
}

EbmlElement EbmlElement::master(uint32_t id, std::vector<EbmlElement> children) {
    EbmlElement e;
    e.id = id;
    e.type = EbmlType::master;
    e.children = std::move(children);
    return e;
}

// totalBytes must be 2 to 128: below that the subtraction wraps, and above it the size field grows
// to a second byte, so the element misses the requested length. A total of 10 holds 8 zero bytes.
EbmlElement EbmlElement::voidOf(uint64_t totalBytes) {
    // Its ID and a size of one byte, which holds up to 126 bytes of content.
    return binary(ebmlVoidId, std::string(static_cast<size_t>(totalBytes - 2), '\0'));
}

uint64_t EbmlElement::dataBytes() const {
    switch (type) {
        case EbmlType::unsignedInteger:
            return static_cast<uint64_t>(width > 0 ? width : ebmlUnsignedBytes(number));
        case EbmlType::floating:
            return 8;
        case EbmlType::string:
        case EbmlType::binary:
            return bytes.size();
        case EbmlType::master:
            break;
    }
    uint64_t total = 0;
    for (const EbmlElement& child : children) total += child.totalBytes();
    return total;
}

uint64_t EbmlElement::totalBytes() const { return ebmlHeadBytes(id, dataBytes()) + dataBytes(); }

int ebmlIdBytes(uint32_t id) {
    // An EBML ID includes its own length marker in its leading bits, so its magnitude alone gives
    // its length: 0x1A45DFA3 takes 4 bytes.
    if (id >= 0x10000000u) return 4;
    if (id >= 0x200000u) return 3;
    if (id >= 0x4000u) return 2;
    return 1;
}

void putEbmlId(std::vector<unsigned char>& out, uint32_t id) { putBigEndian(out, id, ebmlIdBytes(id)); }

// All ones is reserved for an unknown size, so 126 still fits in one byte but 127 takes two, and
// 16383 takes three.
int ebmlSizeBytes(uint64_t size) {
    int length = 1;
    // n bytes hold 7n bits of size, less the value of all ones.
    while (length < 8 && size >= (uint64_t{1} << (7 * length)) - 1) ++length;
    return length;
}

void putEbmlSize(std::vector<unsigned char>& out, uint64_t size, int length) {
    // A length of 0 picks the shortest form. A given length must leave the size below the marker
    // bit: size 5 is 0x85 in one byte and 0x40 0x05 in two.
    if (length == 0) length = ebmlSizeBytes(size);
    // The length marker: a 1 bit after length - 1 zero bits.
    putBigEndian(out, size | uint64_t{1} << (7 * length), length);
}

void putEbmlUnknownSize(std::vector<unsigned char>& out) {
    // The marker of an 8-byte size, followed by 56 one bits: the reserved value for a size not
    // known.
    out.push_back(0x01);
    for (int i = 0; i < 7; ++i) out.push_back(0xFF);
}

void putEbmlHead(std::vector<unsigned char>& out, uint32_t id, uint64_t dataBytes) {
    putEbmlId(out, id);
    putEbmlSize(out, dataBytes);
}

uint64_t ebmlHeadBytes(uint32_t id, uint64_t dataBytes) {
    return static_cast<uint64_t>(ebmlIdBytes(id) + ebmlSizeBytes(dataBytes));
}

int ebmlUnsignedBytes(uint64_t value) {
    // Zero still takes one byte. The loop's limit of 8 also prevents a shift by 64 bits, which is
    // undefined.
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    return bytes;
}

void putEbmlUnsigned(std::vector<unsigned char>& out, uint32_t id, uint64_t value) {
    const int bytes = ebmlUnsignedBytes(value);
    putEbmlHead(out, id, static_cast<uint64_t>(bytes));
    putBigEndian(out, value, bytes);
}

uint64_t ebmlUnsignedElementBytes(uint32_t id, uint64_t value) {
    const auto bytes = static_cast<uint64_t>(ebmlUnsignedBytes(value));
    return ebmlHeadBytes(id, bytes) + bytes;
}

void putEbml(std::vector<unsigned char>& out, const EbmlElement& e) {
    putEbmlHead(out, e.id, e.dataBytes());
    switch (e.type) {
        case EbmlType::unsignedInteger:
            putBigEndian(out, e.number, static_cast<int>(e.dataBytes()));
            break;
        case EbmlType::floating: {
            uint64_t bits = 0;
            static_assert(sizeof bits == sizeof e.real, "a double is 8 bytes");
            // Copies the bit pattern into an integer, so that the shifts write it highest byte
            // first on any host.
            std::memcpy(&bits, &e.real, sizeof bits);
            putBigEndian(out, bits, 8);
            break;
        }
        case EbmlType::string:
        case EbmlType::binary:
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
            break;
        case EbmlType::master:
            // Children follow the head directly with no end mark, so a reader finds the end of the
            // parent only by its size.
            for (const EbmlElement& child : e.children) putEbml(out, child);
            break;
    }
}
