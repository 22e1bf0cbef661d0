/*
 * Copies the PiPL resource out of the module and walks its properties: a count at offset 6, then
 * from offset 10 a 16-byte header and its data for each. A walk that would leave the resource
 * stops early and keeps the properties read so far, with valid still false.
 */
#include "drivers/pipl_reader.h"

#include <cstdint>
#include <cstring>

namespace {

// memcpy because the words need not be aligned: the count sits at offset 6.
uint32_t readWord(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string codeText(uint32_t code) {
    std::string text(4, ' ');
    // Highest byte first: 0x6B696E64 gives "kind".
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (24 - 8 * i));
    return text;
}

}  // namespace

Pipl readPipl(HMODULE module) {
    Pipl pipl;
    HRSRC found =
        FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(16000), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr) return pipl;
    DWORD size = SizeofResource(module, found);
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    if (data == nullptr) return pipl;
    pipl.bytes.assign(data, data + size);
    if (size < 10) return pipl;
    uint32_t count = readWord(data + 6);
    size_t at = 10;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 16 > size) return pipl;
        PiplProperty property;
        property.vendor = codeText(readWord(data + at));
        property.key = codeText(readWord(data + at + 4));
        property.id = static_cast<int>(readWord(data + at + 8));
        uint32_t length = readWord(data + at + 12);
        at += 16;
        if (at + length > size) return pipl;
        property.data.assign(data + at, data + at + length);
        at += length;
        if (property.key == "kind" && length == 4) pipl.kind = codeText(readWord(property.data.data()));
        // The first byte is the text's length and does not count itself: with 8 bytes of data it
        // may be 7 at most.
        if (property.key == "name" && length > 0 && property.data[0] < length) {
            pipl.name.assign(reinterpret_cast<const char*>(property.data.data()) + 1, property.data[0]);
        }
        pipl.properties.push_back(property);
    }
    // The last property must also end exactly where the resource ends.
    pipl.valid = at == size && data[0] == 1 && data[1] == 0;
    return pipl;
}
