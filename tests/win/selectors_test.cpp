// Every selector of the real module, called the way the host calls it: the
// result, and exactly the bytes written into a record filled with a sentinel.
// Selector 5 runs the settings dialog, which a watcher closes as a user would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "settings/compile_settings.h"
#include "host/host_tables.h"
#include "support/test_support.h"
#include "drivers/window_watcher.h"

namespace {

// None of the bytes the tests expect to be written has this value, so even a stored zero shows up
// as a change.
constexpr unsigned char sentinel = 0xA5;

// One expected write: bytes at an offset of the record.
struct Write {
    size_t offset;
    // Raw bytes in memory order; several fields sit at odd offsets, so they are compared as bytes
    // and never through a typed pointer.
    std::vector<unsigned char> bytes;
};

// Copies the value in the machine's own byte order, little-endian on Windows: word(0x4000) gives
// 00 40 00 00.
std::vector<unsigned char> word(int32_t value) {
    std::vector<unsigned char> b(4);
    std::memcpy(b.data(), &value, 4);
    return b;
}

// The terminating zero belongs to the write: "(uncompressed)" has 14 characters and yields 15
// bytes. Whatever follows it in the name field must therefore still hold the sentinel.
std::vector<unsigned char> text(const char* s) { return {s, s + std::strlen(s) + 1}; }

// The record as it must look after the call: the sentinel everywhere except the writes.
std::vector<unsigned char> expected(size_t size, const std::vector<Write>& writes) {
    std::vector<unsigned char> bytes(size, sentinel);
    // Nothing checks the range here, so each write must end within size.
    for (const Write& w : writes) std::memcpy(bytes.data() + w.offset, w.bytes.data(), w.bytes.size());
    return bytes;
}

void expectSameBytes(const std::vector<unsigned char>& actual, const std::vector<unsigned char>& wanted) {
    // A fatal failure leaves only this function, not the test that called it. It keeps the loop
    // from indexing past the shorter vector.
    ASSERT_EQ(actual.size(), wanted.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        // EXPECT, not ASSERT, so one run lists every differing offset.
        EXPECT_EQ(actual[i], wanted[i]) << "at offset 0x" << std::hex << i;
    }
}

// A host whose allocateMemory hands out zero-filled blocks and remembers their sizes.
struct TestHost : HostTables {
    // Static because the allocation callback receives nothing but a size and cannot tell which
    // host it serves. Two TestHost objects alive at once would share and clear each other's
    // records.
    static inline std::vector<int32_t> sizes;
    static inline std::vector<std::vector<unsigned char>*> blocks;
    static void* TARNELLO_CALL allocate(int32_t size) {
        sizes.push_back(size);
        // The block stays valid until the TestHost is destroyed, so a pointer the plug-in stores
        // in a SetupRecord must not be used after that.
        auto* block = new std::vector<unsigned char>(static_cast<size_t>(size), 0);
        blocks.push_back(block);
        return block->data();
    }
    // Only the allocator is supplied; the other three arguments are null. Clearing sizes here lets
    // a test compare the whole list with its own allocations.
    TestHost() : HostTables(nullptr, nullptr, nullptr, &allocate) { sizes.clear(); }
    ~TestHost() {
        for (auto* b : blocks) delete b;
        blocks.clear();
    }
};

// Each size ends exactly where the last expected write of its record ends: 0x128 + 4 = 0x12c here,
// 0x137 + 4 = 0x13b for video and 0x109 + 4 = 0x10d for audio.
const size_t moduleInfoBytes = 0x12c;
const size_t videoInfoBytes = 0x13b;
const size_t audioInfoBytes = 0x10d;

TEST(Selectors, WithoutActionReturnZeroAndWriteNothing) {
    wintest::PluginModule plugin;
    TestHost host;
    // The last two values probe the sign: 0x7FFFFFFF is the largest positive 32-bit number, and
    // 0xFFFFFFFF would be -1 if read as signed.
    for (uint32_t selector : {1u, 6u, 7u, 9u, 10u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // Larger than the three info records, so a selector that wrongly filled one of them would
        // be caught inside the buffer.
        std::vector<unsigned char> record(0x400, sentinel);
        EXPECT_EQ(plugin.call(selector, &host.callbacks, record.data(), 0), 0) << selector;
        expectSameBytes(record, expected(record.size(), {}));
    }
}

TEST(Selectors, StartupFillsTheModuleInfo) {
    wintest::PluginModule plugin;
    TestHost host;
    std::vector<unsigned char> record(moduleInfoBytes, sentinel);
    EXPECT_EQ(plugin.call(0, &host.callbacks, record.data()), 0);
    // What is absent from the list is checked too: bytes 0 to 3 stay untouched, and so does the
    // rest of the text field. The text takes 27 bytes with its zero, so 0x43 to 0x127 keep the
    // sentinel.
    expectSameBytes(record, expected(moduleInfoBytes, {
                                                          {0x04, {'T', 'R', 'N', 'L'}},
                                                          {0x08, {'T', 'R', 'N', 'L'}},
                                                          {0x0c, word(1)},
                                                          {0x10, word(1)},
                                                          {0x14, word(1)},
                                                          {0x18, word(1)},
                                                          {0x1c, word(0)},
                                                          {0x20, word(1)},
                                                          {0x24, word(0)},
                                                          {0x28, text("Link to Tarnello 1.0Beta31")},
                                                          {0x128, word(1)},
                                                      }));
}

TEST(Selectors, FormatQueriesFillIndexZeroOnly) {
    wintest::PluginModule plugin;
    TestHost host;
    // The single byte at 0x108 puts the words after it on odd offsets, so the record is packed.
    // The six bytes at 0x125 end at 0x12a, and the eight from there to 0x132 must stay untouched.
    const std::vector<Write> video = {
        {0x04, word(0x52415720)},
        {0x08, text("(uncompressed)")},
        {0x108, {1}},
        {0x109, word(16)},
        {0x10d, word(0)},
        {0x111, word(1)},
        {0x115, word(4)},
        {0x119, word(4)},
        {0x11d, word(0x4000)},
        {0x121, word(0x4000)},
        {0x125, {1, 0, 0, 0, 0, 0}},
        {0x133, word(-1)},
        {0x137, word(-1)},
    };
    // One byte comes before the name here, which moves the name to 0x09, against 0x08 in the video
    // record.
    const std::vector<Write> audio = {
        {0x04, word(0x52415720)},
        {0x08, {0}},
        {0x09, text("(uncompressed)")},
        {0x109, word(0)},
    };
    struct Case {
        uint32_t selector;
        size_t size;
        const std::vector<Write>* writes;
    };
    for (const Case& c : {Case{2, videoInfoBytes, &video}, Case{3, audioInfoBytes, &audio}}) {
        for (int32_t index : {0, 1, -1, 7}) {
            SCOPED_TRACE(testing::Message() << "selector " << c.selector << " index " << index);
            std::vector<unsigned char> record(c.size, sentinel);
            // A filled record goes with result 0 and an untouched one with result 1; -1 makes sure
            // that a negative index is turned down like one that is too large.
            EXPECT_EQ(plugin.call(c.selector, &host.callbacks, record.data(), index), index == 0 ? 0 : 1);
            expectSameBytes(record, index == 0 ? expected(c.size, *c.writes) : expected(c.size, {}));
        }
    }
}

TEST(Selectors, SettingsQueryTellsWhetherABlockExists) {
    wintest::PluginModule plugin;
    TestHost host;
    // All zeros, unlike a block the plug-in stores, so the answer 5 below depends on the pointer
    // being set and not on the contents.
    unsigned char block[123] = {};
    SetupRecord setup{nullptr};
    EXPECT_EQ(plugin.call(4, &host.callbacks, &setup), 6);
    setup.settingsBlock = block;
    EXPECT_EQ(plugin.call(4, &host.callbacks, &setup), 5);
}

// Runs selector 5 while a watcher answers message boxes and closes the
// settings dialog with its close box, as a user who changes nothing would.
struct SettingsRun {
    std::vector<SeenMessage> messages;
    // Starts at a value no test expects, so only a real return from the call can give 0.
    int32_t result = -1;
    bool dialogSeen = false;
};

SettingsRun runSettings(const wintest::PluginModule& plugin, TestHost& host, SetupRecord& setup) {
    // Has to be in place before the call, which does not come back until somebody closes the
    // dialog.
    WindowWatcher watcher(true, false);
    // Atomic because the handler may run on another thread while this one is inside the call.
    std::atomic<bool> seen{false};
    watcher.onDialog("Settings plugin", [&seen](HWND dialog) {
        seen = true;
        // Posting only queues the message and returns at once; the dialog's own thread then closes
        // it.
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        return true;
    });
    SettingsRun run;
    run.result = plugin.call(5, &host.callbacks, &setup);
    run.dialogSeen = seen;
    run.messages = watcher.messages();
    return run;
}

// Checks the caption of each box and drops it, so a test compares just the texts, in order. A
// wrong caption fails the test but does not cut the list short.
std::vector<std::string> texts(const std::vector<SeenMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        EXPECT_EQ(m.caption, "Tarnello Premiere plugin");
        out.push_back(m.text);
    }
    return out;
}

// The 123 bytes are a 19-byte head, with the time-out of 90 s at byte 4, then 100 bytes for the
// path and its zero padding, then the checksum at 119.
std::vector<unsigned char> defaultBlock() {
    std::vector<unsigned char> b(123, 0);
    unsigned char head[19] = {1, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0};
    std::memcpy(b.data(), head, sizeof head);
    // 18 bytes: the 17 characters, including the trailing space, and the terminating zero.
    std::memcpy(b.data() + 19, "C:\\audio_out.wav ", 18);
    // Written as a literal and not taken from settingsChecksum, so a change in the calculation
    // makes the comparison with the plug-in's block fail.
    int32_t checksum = 30621;
    std::memcpy(b.data() + 119, &checksum, 4);
    return b;
}

TEST(Selectors, SettingsDialogWithoutBlockLoadsDefaultsAndStoresANewBlock) {
    wintest::PluginModule plugin;
    TestHost host;
    SetupRecord setup{nullptr};
    SettingsRun run = runSettings(plugin, host, setup);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.dialogSeen);
    EXPECT_EQ(texts(run.messages), std::vector<std::string>{"Default settings loaded"});
    // Exactly one allocation of the full block size; only then is it sound to read 123 bytes from
    // the pointer below.
    ASSERT_EQ(TestHost::sizes, std::vector<int32_t>{123});
    ASSERT_NE(setup.settingsBlock, nullptr);
    auto* stored = static_cast<unsigned char*>(setup.settingsBlock);
    expectSameBytes(std::vector<unsigned char>(stored, stored + 123), defaultBlock());
    // The same query answers 6 for a null pointer, so this shows that the new block was put into
    // the record.
    EXPECT_EQ(plugin.call(4, &host.callbacks, &setup), 5);
}

TEST(Selectors, SettingsDialogOnStoredBlocks) {
    wintest::PluginModule plugin;
    TestHost host;

    // A block the plug-in saved loads silently and is saved back unchanged.
    std::vector<unsigned char> good = defaultBlock();
    good[4] = 45;  // time-out 45 s
    good[13] = 1;  // createLog
    {
        // Repeats the two byte changes above as fields, because the checksum must match the
        // changed bytes or the block would count as damaged.
        CompileSettings s;
        s.setDefaults();
        s.timeoutSeconds = 45;
        s.createLog = 1;
        int32_t checksum = s.settingsChecksum();
        std::memcpy(good.data() + 119, &checksum, 4);
    }
    // The plug-in works on a copy, leaving good as the reference to compare with.
    std::vector<unsigned char> block = good;
    SetupRecord setup{block.data()};
    SettingsRun run = runSettings(plugin, host, setup);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(setup.settingsBlock, block.data()) << "an existing block is reused";
    EXPECT_TRUE(TestHost::sizes.empty());
    expectSameBytes(block, good);

    // A damaged block brings the defaults, with the message, and is overwritten with them.
    block = good;
    // The checksum still belongs to 45, so this single byte makes the block invalid.
    block[4] = 46;
    setup.settingsBlock = block.data();
    run = runSettings(plugin, host, setup);
    EXPECT_EQ(texts(run.messages), std::vector<std::string>{"CRC error default loaded"});
    // Byte 4 is back at 90 and byte 13 at 0: nothing of the damaged block survives.
    expectSameBytes(block, defaultBlock());
}

}  // namespace
