// EBML (RFC 8794), the binary layout Matroska is written in, as the client's
// writer needs it: element IDs as written (their length marker included),
// the variable-size integers of element sizes, the unknown size of an
// element written live, and elements declared as a tree (a master element
// is the table of its children), whose sizes are worked out before a byte
// is written, so that everything goes out strictly forward. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class EbmlType { unsignedInteger, floating, string, binary, master };

struct EbmlElement {
    uint32_t id = 0;
    EbmlType type = EbmlType::master;
    uint64_t number = 0;
    double real = 0;
    std::string bytes;                  // a string's or binary's content
    std::vector<EbmlElement> children;  // a master's
    // An unsigned integer's bytes when fixed (1 to 8), so that a value
    // written over later keeps the element's size; 0: as few as it needs.
    int width = 0;

    static EbmlElement unsignedInteger(uint32_t id, uint64_t value, int width = 0);
    // An 8-byte IEEE 754 double.
    static EbmlElement floating(uint32_t id, double value);
    static EbmlElement string(uint32_t id, const std::string& value);
    static EbmlElement binary(uint32_t id, const std::string& value);
    static EbmlElement master(uint32_t id, std::vector<EbmlElement> children);
    // A Void element of totalBytes bytes in all (2 to 128), which readers
    // skip: the place of an element written over it later.
    static EbmlElement voidOf(uint64_t totalBytes);

    // The bytes of the element's content, and of the whole element.
    uint64_t dataBytes() const;
    uint64_t totalBytes() const;
};

// EBML's Void element, global: valid in every master element.
constexpr uint32_t ebmlVoidId = 0xEC;

// The bytes of an ID as written: 1 to 4, told by its first byte.
int ebmlIdBytes(uint32_t id);
void putEbmlId(std::vector<unsigned char>& out, uint32_t id);

// The fewest bytes (1 to 8) that code a size, leaving out the form of all
// ones, which means an unknown size.
int ebmlSizeBytes(uint64_t size);
// A size in `length` bytes (ebmlSizeBytes(size) when 0).
void putEbmlSize(std::vector<unsigned char>& out, uint64_t size, int length = 0);
// The largest size EBML codes (in 8 bytes); ebmlUnknownSize means none is given.
constexpr uint64_t ebmlMaxSize = (uint64_t{1} << 56) - 2;
// The unknown size of a master element written live, in 8 bytes: the
// element runs until something that cannot be its child begins.
void putEbmlUnknownSize(std::vector<unsigned char>& out);

// The head of an element (its ID and size) whose content follows.
void putEbmlHead(std::vector<unsigned char>& out, uint32_t id, uint64_t dataBytes);
uint64_t ebmlHeadBytes(uint32_t id, uint64_t dataBytes);

// The fewest big-endian bytes of an unsigned integer's value (at least 1).
int ebmlUnsignedBytes(uint64_t value);
// The whole of an unsigned integer element.
void putEbmlUnsigned(std::vector<unsigned char>& out, uint32_t id, uint64_t value);
uint64_t ebmlUnsignedElementBytes(uint32_t id, uint64_t value);

// A whole element and everything in it.
void putEbml(std::vector<unsigned char>& out, const EbmlElement& element);
