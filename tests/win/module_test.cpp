// The real module loaded into a test process: its export, its resources and
// the bytes each start-up and format selector writes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/pipl_reader.h"
#include "support/test_support.h"

namespace {

TEST(Module, ExportsOnlyXCompileEntryUndecorated) {
    wintest::PluginModule plugin;
    ASSERT_NE(plugin.handle(), nullptr);
    auto* base = reinterpret_cast<const unsigned char*>(plugin.handle());
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "CM-Tarnello.prm");
    ASSERT_EQ(exports->NumberOfNames, 1u);
    ASSERT_EQ(exports->NumberOfFunctions, 1u);
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "xCompileEntry");
}

TEST(Module, PiplResourceByteForByte) {
    wintest::PluginModule plugin;
    Pipl pipl = readPipl(plugin.handle());
    const unsigned char expected[158] = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 'M', 'I', 'B', '8', 'd', 'n', 'i',  'k', 0,   0,
        0,    0,    4,    0,    0,    0,    'M',  'P',  'M',  'C',  'M', 'I', 'B', '8', 'e', 'm', 'a',  'n', 0,   0,
        0,    0,    20,   0,    0,    0,    16,   'L',  'i',  'n',  'k', ' ', 't', 'o', ' ', 'T', 'a',  'r', 'n', 'e',
        'l',  'l',  'o',  0,    0,    0,    'M',  'I',  'B',  '8',  'A', 'N', 'M', 'e', 0,   0,   0,    0,   16,  0,
        0,    0,    11,   'S',  'D',  'K',  ' ',  'C',  'o',  'm',  'p', 'i', 'l', 'e', 0,   0,   0,    0,   'M', 'I',
        'B',  '8',  'R',  'V',  'P',  'e',  0,    0,    0,    0,    4,   0,   0,   0,   2,   0,   2,    0,   'M', 'I',
        'B',  '8',  'R',  'V',  'S',  'e',  0,    0,    0,    0,    4,   0,   0,   0,   1,   0,   0,    0,   'M', 'I',
        'B',  '8',  'R',  'E',  'V',  'e',  0,    0,    0,    0,    4,   0,   0,   0,   0,   6,   0x28, 0,
    };
    ASSERT_EQ(pipl.bytes.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(pipl.bytes.data(), expected, sizeof expected), 0);
    EXPECT_TRUE(pipl.valid);
    EXPECT_EQ(pipl.kind, "CMPM");
    EXPECT_EQ(pipl.name, "Link to Tarnello");
}

TEST(Module, ThreeDialogTemplates) {
    wintest::PluginModule plugin;
    for (int id : {101, 103, 105}) {
        EXPECT_NE(FindResourceA(plugin.handle(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5)), nullptr) << id;
    }
}

}  // namespace
