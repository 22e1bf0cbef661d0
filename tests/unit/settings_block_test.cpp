// The settings record, its 123-byte block and the checksum that guards it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "native_platform/native_test_hooks.h"
#include "settings/compile_settings.h"
#include "host/host_tables.h"

namespace {

// Allocate is handed over as a plain function pointer and cannot reach the fixture, so its state
// lives out here. TearDown releases what is listed; a test can assert on the size to learn whether
// saveSettings asked for memory.
std::vector<void*> allocations;
bool allocationFails = false;

// The 0xCD fill makes a byte that saveSettings never wrote recognisable, and it also leaves no
// stray zero that could pass for a path terminator. A refused request is not recorded, so TearDown
// has nothing to release for it.
void* TARNELLO_CALL allocate(int32_t size) {
    if (allocationFails) return nullptr;
    void* block = ::operator new(static_cast<size_t>(size));
    std::memset(block, 0xCD, static_cast<size_t>(size));
    allocations.push_back(block);
    return block;
}

class SettingsBlock : public testing::Test {
protected:
    void SetUp() override {
        platform::test::clearMessages();
        compileSettings().setDefaults();
        // This flag outlives the fixture object, so it is cleared here; otherwise one test's
        // refusal would carry over into the next.
        allocationFails = false;
    }
    void TearDown() override {
        for (void* block : allocations) ::operator delete(block);
        allocations.clear();
    }
    // The caption is checked in passing, so a wrong one fails a test that only compares texts. The
    // result keeps the order in which the messages were raised.
    std::vector<std::string> messageTexts() {
        std::vector<std::string> texts;
        for (const auto& m : platform::test::messages()) {
            EXPECT_EQ(m.caption, "Tarnello Premiere plugin");
            texts.push_back(m.text);
        }
        return texts;
    }
    // Starts from a null block so that saveSettings has to allocate, then returns a copy that a
    // test may damage freely. The copy reads the block without a null check, so allocationFails
    // must be false here. Bytes behind the path's terminator keep their 0xCD fill in the copy.
    StoredSettings saved() {
        SetupRecord setup{nullptr};
        saveSettings(host, setup);
        StoredSettings block;
        std::memcpy(&block, setup.settingsBlock, sizeof block);
        return block;
    }
    HostTables tables{nullptr, nullptr, nullptr, allocate};
    // Refers into tables, so it must stay declared after it: members are initialised in
    // declaration order.
    HostCallbacks& host = tables.callbacks;
};

void expectDefaults(const CompileSettings& s) {
    EXPECT_EQ(s.audioMode, 1);
    EXPECT_EQ(s.timeoutSeconds, 90);
    EXPECT_EQ(s.splitSeconds, 0);
    EXPECT_EQ(s.timeoutEnabled, 1);
    EXPECT_EQ(s.createLog, 0);
    EXPECT_EQ(s.saveWav, 0);
    EXPECT_EQ(s.createScript, 1);
    EXPECT_EQ(s.splitSource, 0);
    EXPECT_EQ(s.randomAccess, 0);
    EXPECT_EQ(s.benchmark, 0);
    EXPECT_STREQ(s.wavPath, "C:\\audio_out.wav ");
    // Compares the stored field, not a fresh calculation; settingsChecksum() is what recomputes
    // the value from the other fields.
    EXPECT_EQ(s.checksum, 30621);
}

TEST_F(SettingsBlock, DefaultsHoldFromLoadAndChecksumTo30621) {
    // The record holds its defaults before any call; SetUp re-applies them,
    // so check a fresh record too.
    CompileSettings fresh;
    fresh.setDefaults();
    expectDefaults(fresh);
    EXPECT_EQ(std::strlen(fresh.wavPath), 17u);
    EXPECT_EQ(fresh.settingsChecksum(), 30621);
}

TEST_F(SettingsBlock, NullBlockBringsDefaultsWithMessage) {
    // A value other than the default 90 shows that the load really replaced the record.
    compileSettings().timeoutSeconds = 7;
    loadSettings(nullptr);
    expectDefaults(compileSettings());
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Default settings loaded"});
}

// The offsets follow from the packed layout: three 4-byte numbers take 0 to 11, seven flag bytes
// 12 to 18, the 100-byte path 19 to 118 and the checksum 119 to 122, which makes 123 bytes.
TEST_F(SettingsBlock, SaveAllocatesAndWritesEveryFieldByName) {
    CompileSettings& s = compileSettings();
    s.audioMode = 2;
    s.timeoutSeconds = 45;
    s.splitSeconds = -20;
    s.timeoutEnabled = 0;
    s.createLog = 1;
    s.saveWav = 1;
    s.createScript = 0;
    s.splitSource = 1;
    s.randomAccess = 1;
    s.benchmark = 0;
    std::strcpy(s.wavPath, "D:\\x.wav");
    // Still the checksum of the defaults, 30621, because assigning fields does not update it.
    // Saving must put the newly computed value into the block only.
    int32_t before = s.checksum;
    SetupRecord setup{nullptr};
    saveSettings(host, setup);
    ASSERT_NE(setup.settingsBlock, nullptr);
    ASSERT_EQ(allocations.size(), 1u);
    const auto* bytes = static_cast<const unsigned char*>(setup.settingsBlock);
    int32_t word;
    std::memcpy(&word, bytes + 0, 4);
    EXPECT_EQ(word, 2);
    std::memcpy(&word, bytes + 4, 4);
    EXPECT_EQ(word, 45);
    std::memcpy(&word, bytes + 8, 4);
    EXPECT_EQ(word, -20);
    // Block order: timeoutEnabled, createLog, createScript, splitSource, saveWav, randomAccess, benchmark.
    const unsigned char flags[7] = {0, 1, 0, 1, 1, 1, 0};
    EXPECT_EQ(std::memcmp(bytes + 12, flags, 7), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 19), "D:\\x.wav");
    // The path has 8 characters, so its terminator is at 19 + 8 = 27 and byte 28 is the first that
    // must still show the allocator's fill.
    EXPECT_EQ(bytes[19 + 9], 0xCD) << "bytes behind the terminator are not written";
    std::memcpy(&word, bytes + 119, 4);
    EXPECT_EQ(word, s.settingsChecksum());
    EXPECT_EQ(s.checksum, before) << "saving leaves the record's checksum alone";
    EXPECT_TRUE(platform::test::messages().empty());
}

TEST_F(SettingsBlock, SavedBlockLoadsSilentlyWithTheSameValues) {
    CompileSettings& s = compileSettings();
    s.timeoutSeconds = 12;
    s.randomAccess = 1;
    s.createScript = 0;
    s.saveWav = 1;
    // Each 0x80 counts as -128 where char is signed, so forty of them add up to -5120 before any
    // weighting. The test needs a negative checksum to show that its sign survives the block.
    const std::string highPath = "c:\\" + std::string(40, '\x80') + "\xFF.wav";
    std::strcpy(s.wavPath, highPath.c_str());  // high characters count negative
    StoredSettings block = saved();
    // Has to come before the reset below: s is a reference to the shared record, so setDefaults()
    // would change it too.
    EXPECT_LT(s.settingsChecksum(), 0);
    compileSettings().setDefaults();
    loadSettings(&block);
    EXPECT_TRUE(platform::test::messages().empty());
    EXPECT_EQ(compileSettings().timeoutSeconds, 12);
    EXPECT_EQ(compileSettings().randomAccess, 1);
    EXPECT_EQ(compileSettings().createScript, 0);
    EXPECT_EQ(compileSettings().saveWav, 1);
    EXPECT_EQ(compileSettings().wavPath, highPath);
    // The braces make an aligned copy. EXPECT_EQ takes its arguments by reference, and the field
    // sits at the odd offset 119.
    EXPECT_EQ(compileSettings().checksum, int32_t{block.checksum});
}

TEST_F(SettingsBlock, ReusesAnExistingBlock) {
    StoredSettings block{};
    SetupRecord setup{&block};
    saveSettings(host, setup);
    EXPECT_EQ(setup.settingsBlock, &block);
    EXPECT_TRUE(allocations.empty());
    EXPECT_EQ(int32_t{block.checksum}, 30621);
}

// The 17-character default path ends at byte 36, so bytes 0 to 36 and the checksum at 119 to 122
// are each flipped in one bit, 41 loads in all. Flipping the terminator leaves only 0xCD bytes
// after it, so that path has no end inside its field.
TEST_F(SettingsBlock, AnyChangedByteUpToTheTerminatorIsDamage) {
    StoredSettings good = saved();
    const size_t pathEnd = 19 + std::strlen(good.wavPath);
    for (size_t offset = 0; offset < 123; ++offset) {
        if (offset > pathEnd && offset < 119) continue;  // behind the terminator
        StoredSettings damaged = good;
        reinterpret_cast<unsigned char*>(&damaged)[offset] ^= 0x01;
        platform::test::clearMessages();
        // Set anew in each round, so that the defaults found afterwards come from this load and
        // not from the one before.
        compileSettings().timeoutSeconds = 33;
        loadSettings(&damaged);
        EXPECT_EQ(messageTexts(), std::vector<std::string>{"CRC error default loaded"}) << offset;
        expectDefaults(compileSettings());
    }
}

TEST_F(SettingsBlock, BytesBehindTheTerminatorDoNotMatter) {
    StoredSettings block = saved();
    // Starts one past the terminator and covers path positions 18 to 67, well inside the 100-byte
    // field, so the checksum behind it stays intact.
    std::memset(block.wavPath + std::strlen(block.wavPath) + 1, 'Z', 50);
    loadSettings(&block);
    EXPECT_TRUE(platform::test::messages().empty());
}

TEST_F(SettingsBlock, OddFlagValuesLoadUnchangedAndCount) {
    compileSettings().createLog = 2;
    StoredSettings block = saved();
    EXPECT_EQ(block.createLog, 2);
    compileSettings().setDefaults();
    loadSettings(&block);
    EXPECT_TRUE(platform::test::messages().empty());
    EXPECT_EQ(compileSettings().createLog, 2);
    // The copy differs in this one flag only, 1 against 2, so unequal checksums show that the
    // byte's value is counted and not merely whether it is set.
    CompileSettings one = compileSettings();
    one.createLog = 1;
    EXPECT_NE(one.settingsChecksum(), compileSettings().settingsChecksum());
}

TEST_F(SettingsBlock, PathWithoutTerminatorIsDamageAndNotReadPastItsField) {
    StoredSettings block = saved();
    std::memset(block.wavPath, 'A', sizeof block.wavPath);
    // Even a checksum computed over all 100 characters does not make it valid.
    CompileSettings probe = compileSettings();
    std::memset(probe.wavPath, 'A', sizeof probe.wavPath);
    block.checksum = probe.settingsChecksum();
    loadSettings(&block);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"CRC error default loaded"});
    expectDefaults(compileSettings());
}

// With no block to write to, saveSettings must return without copying anything and leave the setup
// record's pointer null.
TEST_F(SettingsBlock, HostWithoutMemoryKeepsNoBlock) {
    allocationFails = true;
    SetupRecord setup{nullptr};
    saveSettings(host, setup);
    EXPECT_EQ(setup.settingsBlock, nullptr);
}

}  // namespace
