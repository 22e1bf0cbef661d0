// The audio server against a synthetic host: the sliding window of 26
// blocks, silence before and after it, random-access reads backward, WAV
// saving as video frames are served, and bad requests and bad hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "native_platform/native_test_hooks.h"
#include "serving/audio_server.h"
#include "settings/compile_settings.h"
#include "host/host_tables.h"
#include "common/synthetic_timeline.h"

namespace {

// A host whose block k holds samplesPerBlock samples numbered from
// (k - firstFrame) * samplesPerBlock, each encoding its own number.
struct FakeHost : HostTables {
    // Three ways for the host to hand over a block: fill the buffer it was given, point the
    // caller's pointer at its own memory, or replace the caller's handle with one of its own. A
    // reader that looks at its own buffer instead of following the handle back gets the audio only
    // in the first case.
    enum Delivery { inPlace, ownPointerTarget, ownHandle };

    int32_t samplesPerBlock = 1920;
    // 1920 samples of 4 bytes each; a test that changes the block size or format has to keep this
    // in step, or choose a mismatch on purpose.
    int32_t maxBlockBytes = 7680;
    Delivery delivery = inPlace;
    // Keyed by block number, not by offset from firstFrame. An entry here wins over blockSamples
    // and everyBlockBytes, and it changes only the size reported: startOf still counts the block
    // at its usual length.
    std::map<int32_t, int32_t> reportedBytes;  // blocks whose byte count is not the usual
    int32_t everyBlockBytes = -1;              // when >= 0: the byte count of every block
    std::vector<int32_t> blockSamples;         // when set: samples of block firstFrame + i, one a block
    // The frames asked for, in order and with repeats. Tests compare the whole list, so it shows
    // the direction of reading and repeated reads as well as the number of them.
    std::vector<int32_t> calls;

    // Has to hold the largest block any test reports plus the offset of 3 used in getAudioBlock:
    // 7680 + 512 + 4000 + 3 = 12195 of 65536 bytes.
    std::vector<char> own = std::vector<char>(1 << 16);
    char* ownPointer = nullptr;
    CompileRecord record{};

    FakeHost() : HostTables(getAudioBlock, getMaxAudioBlockSize, nullptr, nullptr) {
        record.audioEnabled = 1;
        record.videoEnabled = 1;
        record.width = 64;
        record.height = 48;
        record.timebaseRate = 25;
        record.timebaseScale = 1;
        record.audioRate = 48000;
        record.bitsPerSample = 16;
        record.stereo = 1;
        record.firstFrame = 0;
        record.lastFrame = 99;
        // The callbacks are static, so the cookie is their only way back to this object. It holds
        // this object's own address, so a copied host would still lead to the first one.
        record.hostCookie = static_cast<int32_t>(reinterpret_cast<intptr_t>(this));
    }
    // Bytes of one sample over all channels: 16-bit stereo gives 2 * 2 = 4. Sizes below 8 bits
    // give 0 through the integer division, which callers must not divide by.
    int32_t align() const { return (record.stereo ? 2 : 1) * (record.bitsPerSample / 8); }
    int32_t bytesOf(int32_t block) const {
        auto found = reportedBytes.find(block);
        if (found != reportedBytes.end()) return found->second;
        if (!blockSamples.empty()) return blockSamples.at(static_cast<size_t>(block - record.firstFrame)) * align();
        return everyBlockBytes >= 0 ? everyBlockBytes : samplesPerBlock * align();
    }
    // The number of block k's first sample: blocks follow one another.
    int64_t startOf(int32_t block) const {
        // Block 5 of an export that starts at 3 begins at sample 2 * 1920 = 3840. The result is
        // negative before firstFrame, and the product is taken in 64 bits.
        if (blockSamples.empty()) return int64_t{block - record.firstFrame} * samplesPerBlock;
        int64_t start = 0;
        // Sums the lengths of the blocks before this one, so asking for the block after the last
        // gives the length of the whole export.
        for (int32_t k = record.firstFrame; k < block; ++k)
            start += blockSamples.at(static_cast<size_t>(k - record.firstFrame));
        return start;
    }
    uint8_t byteOf(int64_t sample, int32_t b) const {
        return synthetic::sampleByte(static_cast<int32_t>(sample), record.bitsPerSample, record.stereo ? 2 : 1, b);
    }

    static int32_t TARNELLO_CALL getMaxAudioBlockSize(int32_t cookie) {
        return reinterpret_cast<FakeHost*>(static_cast<intptr_t>(cookie))->maxBlockBytes;
    }
    // Records the call, picks the place for the bytes according to delivery, then writes the
    // pattern there. The byte count is reported as configured, even when it is zero, negative or
    // larger than the maximum the host announced.
    static int32_t TARNELLO_CALL getAudioBlock(int32_t frame, int32_t* blockCount, int32_t* byteCount, int32_t zero,
                                               char*** handle, int32_t cookie) {
        auto* host = reinterpret_cast<FakeHost*>(static_cast<intptr_t>(cookie));
        EXPECT_EQ(*blockCount, 1);
        EXPECT_EQ(zero, 0);
        host->calls.push_back(frame);
        int32_t bytes = host->bytesOf(frame);
        *byteCount = bytes;
        char* out = **handle;
        if (host->delivery != inPlace) {
            // The offset of 3 also makes the address odd, so the receiver cannot count on aligned
            // samples.
            out = host->own.data() + 3;  // not where the plug-in asked
            if (host->delivery == ownPointerTarget) {
                **handle = out;
            } else {
                // The pointer is a member because the caller follows the new handle after this
                // function has returned; a local variable would be gone by then.
                host->ownPointer = out;
                *handle = &host->ownPointer;
            }
        }
        int64_t first = host->startOf(frame);
        int32_t a = host->align();
        // Byte i belongs to sample first + i / a, at offset i % a within it: with 4-byte samples,
        // i = 6 is byte 2 of the second sample. A count of zero or less writes nothing, and a > 0
        // keeps formats without a whole byte per sample from dividing by zero.
        for (int32_t i = 0; i < bytes && a > 0; ++i) out[i] = static_cast<char>(host->byteOf(first + i / a, i % a));
        return 0;
    }
};

// What the client should receive for samples first .. first + count - 1 of
// a host with uniform blocks: the synthetic audio inside the export,
// silence outside it.
std::vector<unsigned char> expectedAudio(const FakeHost& host, int64_t first, int32_t count) {
    int32_t a = host.align();
    // The end comes from startOf, so it also holds for blocks of changing length. With the default
    // 100 blocks it is 192000: 4000 samples from 190000 are 2000 of audio and then 2000 of zeros.
    int64_t total = host.startOf(host.record.lastFrame + 1);
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * a, 0);
    for (int32_t i = 0; i < count; ++i) {
        // Added in 64 bits, since some tests start close to INT_MAX and run past it.
        int64_t s = first + i;
        if (s < 0 || s >= total) continue;
        for (int32_t b = 0; b < a; ++b) bytes[static_cast<size_t>(i) * a + b] = host.byteOf(s, b);
    }
    return bytes;
}

// 26 distinct blocks linked both ways from head to tail; the read blocks at
// the tail end with consecutive indices, each starting where its older
// neighbour ends; the empty ones before them at sample 0 with nothing.
void expectRingIntact(const AudioBlockRing& ring, int32_t firstFrame) {
    std::vector<const AudioBlock*> chain;
    // Stops after 27 blocks, so links that form a loop end the walk and fail the size check below
    // instead of hanging the test.
    for (const AudioBlock* b = ring.head(); b != nullptr && chain.size() <= 26; b = b->next) chain.push_back(b);
    // ASSERT leaves only this helper, not the test that called it; it is here because the checks
    // below index the chain and need it to be filled.
    ASSERT_EQ(chain.size(), 26u);
    ASSERT_EQ(chain.back(), ring.tail());
    EXPECT_EQ(std::set<const AudioBlock*>(chain.begin(), chain.end()).size(), 26u);
    EXPECT_EQ(chain.front()->prev, nullptr);
    for (size_t i = 1; i < chain.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        const AudioBlock& older = *chain[i - 1];
        const AudioBlock& block = *chain[i];
        EXPECT_EQ(block.prev, &older);
        // Index firstFrame - 1 marks a block that was never filled. After one read of block 0 the
        // chain is 25 blocks of index -1 and then block 0.
        if (block.blockIndex == firstFrame - 1) {
            EXPECT_EQ(older.blockIndex, firstFrame - 1) << "empty blocks stay at the head";
            EXPECT_EQ(block.firstSample, 0);
            EXPECT_EQ(block.sampleCount, 0);
        } else {
            // The first filled block after empty ones has no neighbour to count from, so only its
            // start is checked.
            if (older.blockIndex != firstFrame - 1) {
                EXPECT_EQ(block.blockIndex, older.blockIndex + 1);
            }
            EXPECT_EQ(block.firstSample, older.endSample());
        }
    }
}

// Both ends are included; an empty list comes back when from is greater than to.
std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> values;
    for (int32_t k = from; k <= to; ++k) values.push_back(k);
    return values;
}

class AudioServerTest : public testing::Test {
protected:
    void SetUp() override {
        // The settings and the recorded messages are shared by the whole process, so each test
        // starts by clearing what an earlier one may have left.
        compileSettings().setDefaults();
        platform::test::clearMessages();
    }
    void TearDown() override {
        // The server goes first: it was built on the log, and its destruction finalizes the WAV
        // file, which must still happen under the test's own settings and file faults.
        server.reset();
        log.reset();
        platform::test::clearFileFaults();
        compileSettings().setDefaults();
    }
    // Replaces any earlier server, ending it before the log it was built on. Tests fill in
    // host.record, the block sizes and the WAV settings before calling this, and call it again
    // after changing them.
    AudioServer& make() {
        server.reset();
        log = std::make_unique<DiagLog>();
        server = std::make_unique<AudioServer>(host.callbacks, host.record, *log);
        return *server;
    }
    // One audio request into a payload of payloadBytes bytes that held 0xAB.
    std::vector<unsigned char> serve(int32_t first, int32_t count, int32_t payloadBytes = 1 << 16) {
        // The filler shows which bytes the server left alone. Every request is expected to return
        // 0, including those that are empty, out of range or too large.
        std::vector<unsigned char> payload(static_cast<size_t>(payloadBytes), 0xAB);
        EXPECT_EQ(server->serveSamples(first, count, payload.data(), payloadBytes), 0);
        return payload;
    }
    // The first count samples of a request's payload.
    std::vector<unsigned char> served(int32_t first, int32_t count) {
        std::vector<unsigned char> payload = serve(first, count);
        // The request has to fit serve's default payload, 16384 samples at 4 bytes. For a larger
        // count this would lengthen the result with zeros the server never wrote.
        payload.resize(static_cast<size_t>(count) * host.align());
        return payload;
    }
    // One request of a random run: the synthetic audio, or silence where the
    // window cannot reach back; the ring intact afterwards.
    bool servesTheTimeline(int32_t first, int32_t count) {
        // Worked out before the request, because serving moves the window and with it the head.
        // Without random access, a range that starts before the oldest sample held is silent as a
        // whole, even if its end lies inside the window.
        bool silent = compileSettings().randomAccess != 1 && first < server->ring().head()->firstSample;
        std::vector<unsigned char> payload = served(first, count);
        EXPECT_EQ(payload, silent ? std::vector<unsigned char>(payload.size(), 0) : expectedAudio(host, first, count))
            << "first " << first << " count " << count;
        expectRingIntact(server->ring(), host.record.firstFrame);
        // Turns the helpers' recorded failures into a result the caller can assert on, so a random
        // run stops at its first bad request. It is false for any earlier failure in the same test
        // too.
        return !testing::Test::HasFailure();
    }
    std::vector<std::string> messageTexts() {
        std::vector<std::string> texts;
        for (const auto& m : platform::test::messages()) texts.push_back(m.text + " | " + m.caption);
        return texts;
    }
    // Reads the log from disk while it may still be in use, so a test can look at it between
    // requests. The log object must exist.
    std::string logText() {
        std::ifstream in(platform::test::mapPath(log->logName), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t occurrences(const std::string& text, const std::string& part) {
        size_t n = 0;
        // Searches on from one character after each match, so overlapping matches count as well.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    FakeHost host;
    std::unique_ptr<DiagLog> log;
    std::unique_ptr<AudioServer> server;
};

class AudioServerDelivery : public AudioServerTest, public testing::WithParamInterface<FakeHost::Delivery> {};

// Runs once per way of delivery, so the same bytes must arrive whether the host fills the given
// buffer or answers with its own pointer or handle.
TEST_P(AudioServerDelivery, FirstRequestNextRangesAndARangeInsideTheWindow) {
    host.delivery = GetParam();
    make();
    EXPECT_EQ(server->lastBlockRead(), -1);
    // Each buffer has 512 bytes beyond the host's announced maximum, room for 128 more 4-byte
    // samples. The tests with oversized blocks depend on this size.
    EXPECT_EQ(server->ring().blockBytes(), 7680 + 512);

    EXPECT_EQ(served(0, 1920), expectedAudio(host, 0, 1920));
    EXPECT_EQ(host.calls, range(0, 0));
    EXPECT_EQ(server->lastBlockRead(), 0);
    EXPECT_EQ(server->ring().tail()->blockIndex, 0);
    EXPECT_EQ(server->ring().tail()->sampleCount, 1920);
    EXPECT_EQ(server->ring().head()->blockIndex, -1);
    expectRingIntact(server->ring(), 0);

    // Samples 1920 to 5759 are blocks 1 and 2; block 0 is already held, so only two more reads
    // follow.
    EXPECT_EQ(served(1920, 3840), expectedAudio(host, 1920, 3840));
    EXPECT_EQ(host.calls, range(0, 2));

    EXPECT_EQ(served(1000, 100), expectedAudio(host, 1000, 100));
    EXPECT_EQ(host.calls, range(0, 2)) << "inside the window: no host read";
    EXPECT_EQ(server->lastBlockRead(), 2);
    expectRingIntact(server->ring(), 0);
    EXPECT_TRUE(platform::test::messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, AudioServerDelivery,
                         testing::Values(FakeHost::inPlace, FakeHost::ownPointerTarget, FakeHost::ownHandle));

TEST_F(AudioServerTest, BeforeTheWindowSilenceOrRandomAccessReadsBack) {
    make();
    // Reading blocks 0 to 29 drops the four oldest of a window of 26, which leaves 4 to 29. The
    // head then starts at 4 * 1920 = 7680.
    for (int32_t k = 0; k < 30; ++k) serve(k * 1920, 1920);
    ASSERT_EQ(host.calls, range(0, 29));
    EXPECT_EQ(server->ring().head()->blockIndex, 4);
    EXPECT_EQ(server->ring().head()->firstSample, 7680);

    // The bound is the oldest sample held: a range that reaches into the
    // window is silence as a whole.
    std::vector<unsigned char> before = serve(7000, 1000);
    EXPECT_EQ(std::vector<unsigned char>(before.begin(), before.begin() + 4000), std::vector<unsigned char>(4000, 0));
    EXPECT_EQ(before[4000], 0xAB) << "nothing past count x 4 bytes";
    EXPECT_EQ(served(0, 1920), std::vector<unsigned char>(7680, 0));
    EXPECT_EQ(host.calls.size(), 30u);

    // Takes effect on the running server: the window from the first half of the test is kept, so
    // the next request has to go back from block 4.
    compileSettings().randomAccess = 1;
    host.calls.clear();
    EXPECT_EQ(served(0, 1920 * 2), expectedAudio(host, 0, 1920 * 2));
    // Read from the window's old edge downward. Taking in four blocks at the head drops 26 to 29
    // at the tail, so the window becomes 0 to 25.
    EXPECT_EQ(host.calls, (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(server->lastBlockRead(), 0);
    EXPECT_EQ(server->ring().head()->blockIndex, 0);
    EXPECT_EQ(server->ring().tail()->blockIndex, 25);
    expectRingIntact(server->ring(), 0);

    // Forward again: the dropped blocks are read once more, in order.
    host.calls.clear();
    // Samples 48010 to 53009 begin in block 25, still held, and end in block 27, which covers
    // 51840 to 53759.
    EXPECT_EQ(served(25 * 1920 + 10, 5000), expectedAudio(host, 25 * 1920 + 10, 5000));
    EXPECT_EQ(host.calls, range(26, 27));
    expectRingIntact(server->ring(), 0);
}

TEST_F(AudioServerTest, PastTheEndIsSilenceWithItsLogLines) {
    compileSettings().createLog = 1;
    make();
    // The export ends at 192000, so half of this range is audio. Block 101 starts at 193920 and
    // supplies the last 80 samples, which is why the tail ends there.
    EXPECT_EQ(served(190000, 4000), expectedAudio(host, 190000, 4000));
    // Even a first request near the end reads every block from the start, since the window numbers
    // samples by adding up the blocks before them.
    EXPECT_EQ(host.calls, range(0, 99));
    EXPECT_EQ(server->lastBlockRead(), 99);
    EXPECT_EQ(server->ring().tail()->blockIndex, 101);
    EXPECT_EQ(server->ring().tail()->sampleCount, 1920);
    expectRingIntact(server->ring(), 0);

    std::string text = logText();
    EXPECT_EQ(occurrences(text, "  ::  AudioFrame read (Readframe="), 100u);
    EXPECT_EQ(occurrences(text, "  ::  Last audio frame read (End=99) (Readframe=99)\n"), 1u);
    EXPECT_EQ(occurrences(text, "  ::  AudioFrame out of range (Readframe=100)\n"), 1u);
    EXPECT_EQ(occurrences(text, "  ::  AudioFrame out of range (Readframe=101)\n"), 1u);
    EXPECT_EQ(occurrences(text, "  ::  zero adding in buffer (NrBytes=7680)\n"), 2u);
    EXPECT_LT(text.find("AudioFrame read (Readframe=99)"), text.find("(Readframe=100)"));
}

// The file a compile leaves: header fields and the appended sample bytes.
struct WavFile {
    std::vector<unsigned char> bytes;
    // WAV fields are little-endian. The top byte is widened to unsigned before its shift, because
    // 0x80 or more shifted by 24 would not fit a signed int.
    uint32_t u32(size_t at) const {
        return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | uint32_t{bytes.at(at + 3)} << 24;
    }
    uint32_t u16(size_t at) const { return bytes.at(at) | bytes.at(at + 1) << 8; }
    // Skips the 44 header bytes, so the file must hold at least that many; the tests assert its
    // size first.
    std::vector<unsigned char> data() const { return {bytes.begin() + 44, bytes.end()}; }
};

// A file that does not exist gives no bytes, and the caller's size check then fails. The server
// must be reset before reading, as the sizes in the header are settled only then.
WavFile readWav(const char* path) {
    std::ifstream in(platform::test::mapPath(path), std::ios::binary);
    return {std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
}

TEST_F(AudioServerTest, WavSavingAppendsEveryBlockOnceAsVideoIsServed) {
    compileSettings().saveWav = 1;
    std::strcpy(compileSettings().wavPath, "c:\\served.wav");
    make();
    for (int32_t frame : {0, 1, 2}) server->catchUpWav(frame);
    EXPECT_EQ(host.calls, range(0, 2));
    // A jump from frame 2 to 10 appends the blocks in between as well, so the file has no holes.
    server->catchUpWav(10);
    EXPECT_EQ(host.calls, range(0, 10));
    server->catchUpWav(5);
    EXPECT_EQ(host.calls, range(0, 10)) << "a backward jump appends nothing";
    EXPECT_EQ(server->lastBlockRead(), 10);
    server.reset();  // finalizes the file

    EXPECT_TRUE(platform::test::messages().empty());
    WavFile wav = readWav("c:\\served.wav");
    ASSERT_EQ(wav.bytes.size(), 44u + 11 * 7680);
    // The size at offset 4 leaves out the first 8 bytes of the file: 44 - 8 = 36 plus the data.
    EXPECT_EQ(wav.u32(4), 36u + 11 * 7680);
    EXPECT_EQ(wav.u16(22), 2u);
    EXPECT_EQ(wav.u32(24), 48000u);
    EXPECT_EQ(wav.u16(34), 16u);
    EXPECT_EQ(wav.u32(40), 11u * 7680);
    EXPECT_EQ(wav.data(), expectedAudio(host, 0, 11 * 1920));
}

// What sox, an independent reader, makes of a WAV file: its sample count
// and its samples decoded to raw bytes.
struct SoxReading {
    long long samples = -1;
    std::vector<unsigned char> raw;
};

// The path goes to the shell in single quotes, so it must not contain one itself. A sox that is
// missing or rejects the file leaves samples at -1 or raw empty, and the caller's comparison
// fails.
SoxReading readWithSox(const std::string& path) {
    SoxReading reading;
    const std::string quoted = "'" + path + "'";
    // Error text is sent into the pipe as well; it is no number, so the scan fails and the count
    // stays -1.
    if (std::FILE* info = popen(("sox --i -s " + quoted + " 2>&1").c_str(), "r")) {
        if (std::fscanf(info, "%lld", &reading.samples) != 1) reading.samples = -1;
        pclose(info);
    }
    if (std::FILE* decoded = popen(("sox " + quoted + " -t raw - 2>/dev/null").c_str(), "r")) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, decoded)) > 0)
            reading.raw.insert(reading.raw.end(), chunk, chunk + n);
        pclose(decoded);
    }
    return reading;
}

// WAV saving on, so the info reply announced no audio; a client asks for
// some all the same, between the frames of a video read. The window's reads
// move lastBlockRead (the status window's "Audio frame") with them, but the
// file still takes every block once and in order: 300 frames give 44 + 300
// blocks of 7680 bytes, whatever was asked in between.
TEST_F(AudioServerTest, AudioAskedForInTheMiddleOfAVideoReadLeavesEveryBlockOnceInTheWav) {
    struct Step {
        char kind;  // 'v': video frames from..to in order; 'a': audio of blocks from..to
        int32_t from, to;
    };
    struct Row {
        const char* name;
        uint8_t randomAccess;
        std::vector<Step> steps;
    } rows[] = {
        {"behind the video", 0, {{'v', 0, 99}, {'a', 52, 52}, {'v', 100, 299}}},
        {"ahead of the video", 0, {{'v', 0, 99}, {'a', 150, 152}, {'v', 100, 299}}},
        {"back again with random access",
         1,
         {{'v', 0, 99}, {'a', 120, 121}, {'v', 100, 150}, {'a', 10, 12}, {'v', 151, 299}}},
        {"far beyond the end", 0, {{'v', 0, 9}, {'a', 1000, 1001}, {'v', 10, 299}}},
        {"back and forth",
         1,
         {{'v', 0, 49}, {'a', 0, 1}, {'v', 50, 60}, {'a', 280, 281}, {'v', 61, 70}, {'a', 30, 31}, {'v', 71, 299}}},
    };
    host.record.lastFrame = 299;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        compileSettings().saveWav = 1;
        compileSettings().randomAccess = r.randomAccess;
        std::strcpy(compileSettings().wavPath, "c:\\mixed.wav");
        make();
        for (const Step& step : r.steps) {
            for (int32_t k = step.from; step.kind == 'v' && k <= step.to; ++k) {
                const int32_t before = server->lastBlockRead();
                server->catchUpWav(k);
                // Catching up moves the number forward only. After audio of blocks 150 to 152,
                // video frames 100 to 151 leave it at 152, and it moves again at 153.
                ASSERT_EQ(server->lastBlockRead(), std::max(k, before)) << "\"Audio frame\" after video frame " << k;
            }
            if (step.kind == 'a') {
                // Blocks 150 to 152 are 3 * 1920 = 5760 samples. Both ends of a step are included.
                const int32_t count = (step.to - step.from + 1) * 1920;
                EXPECT_EQ(served(step.from * 1920, count), expectedAudio(host, int64_t{step.from} * 1920, count));
            }
        }
        server.reset();
        EXPECT_TRUE(platform::test::messages().empty());
        WavFile wav = readWav("c:\\mixed.wav");
        // 300 blocks of 7680 bytes are 2304000, plus the 44-byte header.
        ASSERT_EQ(wav.bytes.size(), 2304044u);
        EXPECT_EQ(wav.u32(4), 2304036u);
        EXPECT_EQ(wav.u32(40), 2304000u);
        // Compared inside EXPECT_TRUE so that a failure does not print two buffers of over two
        // million bytes.
        EXPECT_TRUE(wav.data() == expectedAudio(host, 0, 300 * 1920)) << "every block once, in order";
        SoxReading sox = readWithSox(platform::test::mapPath("c:\\mixed.wav"));
        EXPECT_EQ(sox.samples, 576000);
        EXPECT_TRUE(sox.raw == wav.data()) << "sox decodes " << sox.raw.size() << " bytes";
    }
}

TEST_F(AudioServerTest, AVideoFrameFarBeyondTheRangeEndsTheFileAtTheLastBlock) {
    compileSettings().saveWav = 1;
    std::strcpy(compileSettings().wavPath, "c:\\beyond.wav");
    // The range starts at 10, so block 10 holds sample 0 and the file is expected to begin there.
    host.record.firstFrame = 10;
    host.record.lastFrame = 59;
    make();
    server->catchUpWav(INT_MAX);
    EXPECT_EQ(host.calls, range(10, 59));
    // The position follows the video frame that was asked for, not the last block read, while the
    // reads themselves stop at 59.
    EXPECT_EQ(server->lastBlockRead(), INT_MAX);
    server->catchUpWav(20);
    EXPECT_EQ(host.calls.size(), 50u);
    server.reset();
    WavFile wav = readWav("c:\\beyond.wav");
    ASSERT_EQ(wav.bytes.size(), 44u + 50 * 7680);
    EXPECT_EQ(wav.data(), expectedAudio(host, 0, 50 * 1920));
}

TEST_F(AudioServerTest, WavFileErrorsShowTheirMessages) {
    compileSettings().saveWav = 1;
    std::strcpy(compileSettings().wavPath, "c:\\no such folder\\out.wav");
    make();
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Error creating wavfile | Tarnello Premiere plugin"});
    server->catchUpWav(2);
    EXPECT_EQ(host.calls, range(0, 2)) << "the blocks are read all the same";
    server.reset();
    // One message for the file that could not be created, put in place below, and one for each of
    // the three blocks that could not be written.
    std::vector<std::string> expected(4, "Error writing wavfile | Tarnello Premiere plugin");
    expected[0] = "Error creating wavfile | Tarnello Premiere plugin";
    EXPECT_EQ(messageTexts(), expected) << "a closed writer finalizes without an error";

    // A finalize that cannot reach the data header: "Error closing wavfile".
    platform::test::clearMessages();
    std::strcpy(compileSettings().wavPath, "c:\\closing.wav");
    platform::test::FileFaults faults;
    faults.failSeek = 2;
    // Set before the server is made, so it is in force from the creation of the file on; TearDown
    // clears it.
    platform::test::setFileFaults(faults);
    make();
    server->catchUpWav(0);
    server.reset();
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Error closing wavfile | Tarnello Premiere plugin"});
    WavFile wav = readWav("c:\\closing.wav");
    ASSERT_EQ(wav.bytes.size(), 44u + 7680);
    EXPECT_EQ(wav.u32(4), 36u + 7680) << "the writer's last attempt";
}

// A host whose largest block is no size leaves no buffer for the WAV file:
// each block it cannot save is reported as a failed write.
TEST_F(AudioServerTest, BlocksThatCannotBeSavedAreReported) {
    compileSettings().saveWav = 1;
    std::strcpy(compileSettings().wavPath, "c:\\nobuffer.wav");
    // Far enough below zero that the 512 spare bytes still leave a negative buffer size.
    host.maxBlockBytes = -100000;
    make();
    server->catchUpWav(2);
    EXPECT_EQ(messageTexts(), std::vector<std::string>(3, "Error writing wavfile | Tarnello Premiere plugin"));
    // The position advances although nothing was saved, so the same blocks are not tried again.
    EXPECT_EQ(server->lastBlockRead(), 2);
    server.reset();
    EXPECT_EQ(readWav("c:\\nobuffer.wav").bytes.size(), 44u);
}

TEST_F(AudioServerTest, NoWavWithoutTheSetting) {
    // A path alone must not create a file; saveWav stays at its default here.
    std::strcpy(compileSettings().wavPath, "c:\\unused.wav");
    make();
    server->catchUpWav(5);
    EXPECT_TRUE(host.calls.empty());
    server.reset();
    EXPECT_FALSE(std::ifstream(platform::test::mapPath("c:\\unused.wav")).good());
    EXPECT_TRUE(platform::test::messages().empty());
}

TEST_F(AudioServerTest, RequestsLargerThanThePayloadGetWhatFits) {
    make();
    // 1001 bytes hold 250 whole samples of 4 bytes. The byte left over must stay untouched, since
    // part of a sample is never written.
    std::vector<unsigned char> payload = serve(0, 1920, 1001);
    EXPECT_EQ(std::vector<unsigned char>(payload.begin(), payload.begin() + 1000), expectedAudio(host, 0, 250));
    EXPECT_EQ(payload[1000], 0xAB);
    // INT_MAX samples of 4 bytes overflow 32 bits, so the count has to be cut to the payload
    // before it is turned into bytes: 4000 / 4 = 1000 samples.
    payload = serve(0, INT_MAX, 4000);
    EXPECT_EQ(payload, expectedAudio(host, 0, 1000));
    EXPECT_EQ(host.calls, range(0, 0));
    // Three bytes cannot hold one sample, so nothing is written.
    payload = serve(0, 10, 3);
    EXPECT_EQ(payload, std::vector<unsigned char>(3, 0xAB));
}

TEST_F(AudioServerTest, EmptyRequestsAndFormatsWithoutASampleSizeWriteNothing) {
    // INT_MIN is its own row because it has no positive counterpart in 32 bits. The 4-bit and
    // 0-bit rows both give a sample size of 0 bytes.
    struct Row {
        const char* name;
        int32_t bits, first, count;
    } rows[] = {{"count 0", 16, 0, 0},
                {"negative count", 16, 0, -5},
                {"most negative count", 16, 0, INT_MIN},
                {"4 bits", 4, 0, 1920},
                {"0 bits", 0, 0, 1920}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.record.bitsPerSample = r.bits;
        host.calls.clear();
        make();
        EXPECT_EQ(serve(r.first, r.count, 64), std::vector<unsigned char>(64, 0xAB));
        EXPECT_TRUE(host.calls.empty());
    }
}

TEST_F(AudioServerTest, AFirstSampleFarAheadCostsAtMostTheExport) {
    compileSettings().createLog = 1;
    make();
    struct Row {
        int32_t first;
        int32_t blocksRead;
    } rows[] = {{INT_MAX - 10, 100}, {1000000000, 100}, {200000, 100}, {INT_MAX, 100}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.first);
        EXPECT_EQ(served(r.first, 4000), expectedAudio(host, r.first, 4000));
        // The calls are not cleared between rows, so 100 is the total over all of them: the first
        // row reads the whole export and the later ones add nothing.
        EXPECT_EQ(static_cast<int32_t>(host.calls.size()), r.blocksRead);
        expectRingIntact(server->ring(), 0);
    }
    EXPECT_EQ(server->lastBlockRead(), 99);
    // Sliding to INT_MAX block by block would pass over a million silent blocks of 1920 samples,
    // each with its own log line.
    EXPECT_LT(occurrences(logText(), "out of range"), 200u) << "the silent blocks in between are not walked";
    // Landed where sliding block by block would have left the window.
    compileSettings().randomAccess = 1;
    serve(1000000000, 1);
    const AudioBlock* tail = server->ring().tail();
    // Silent blocks go on at 1920 samples each from the export's end, where block 100 would start
    // at 192000. A jump has to land on that same grid, or reading back to the audio would
    // misnumber it.
    EXPECT_EQ(int64_t{tail->blockIndex - 100} * 1920 + 192000, tail->firstSample);
    EXPECT_EQ(served(190000, 4000), expectedAudio(host, 190000, 4000)) << "back from far ahead";
    expectRingIntact(server->ring(), 0);
}

TEST_F(AudioServerTest, NothingBeforeTheExportsFirstBlockIsRead) {
    compileSettings().randomAccess = 1;
    host.record.firstFrame = 100;
    host.record.lastFrame = 199;
    make();
    for (int32_t k = 0; k < 40; ++k) serve(k * 1920, 1920);
    host.calls.clear();
    EXPECT_EQ(served(-100, 300), expectedAudio(host, -100, 300));
    // Forty blocks from 100 leave the window at 114 to 139. Samples 0 to 199 lie in block 100, so
    // reading goes back that far and stops, and the 100 samples before it are silence.
    EXPECT_EQ(host.calls, (std::vector<int32_t>{113, 112, 111, 110, 109, 108, 107, 106, 105, 104, 103, 102, 101, 100}));
    host.calls.clear();
    EXPECT_EQ(served(INT_MIN, 1920), std::vector<unsigned char>(7680, 0));
    // The payload holds 1 << 14 samples, so the huge count is cut to that, and the whole range
    // still ends far below sample 0.
    EXPECT_EQ(serve(INT_MIN + 5, INT_MAX), expectedAudio(host, INT_MIN + 5, 1 << 14));
    EXPECT_TRUE(host.calls.empty());
    expectRingIntact(server->ring(), 100);
}

TEST_F(AudioServerTest, ZeroByteAndNegativeBlocksHoldNothing) {
    host.reportedBytes = {{1, 0}, {3, -40}};
    make();
    // With blocks 1 and 3 empty, three blocks' worth of samples has to come from blocks 0, 2 and
    // 4.
    std::vector<unsigned char> payload = served(0, 3 * 1920);
    // The window numbers the samples it holds without gaps: block 2's audio
    // follows block 0's directly.
    std::vector<unsigned char> expected = expectedAudio(host, 0, 1920);
    // The host still numbers its audio as if block 1 had its usual length, so block 2's content is
    // the pattern from 3840 although the server serves it at 1920.
    std::vector<unsigned char> block2 = expectedAudio(host, 2 * 1920, 1920);
    std::vector<unsigned char> block4 = expectedAudio(host, 4 * 1920, 1920);
    expected.insert(expected.end(), block2.begin(), block2.end());
    expected.insert(expected.end(), block4.begin(), block4.end());
    EXPECT_EQ(payload, expected);
    EXPECT_EQ(host.calls, range(0, 4));
    expectRingIntact(server->ring(), 0);
}

TEST_F(AudioServerTest, AHostThatDeliversNothingEndsInSilence) {
    // No block ever brings the window closer to the requested sample, so the end of the export has
    // to stop the search.
    host.everyBlockBytes = 0;
    make();
    EXPECT_EQ(served(0, 1920), std::vector<unsigned char>(7680, 0));
    EXPECT_EQ(host.calls, range(0, 99)) << "each block once, then the silence past the end";
    EXPECT_EQ(served(50, 1920), std::vector<unsigned char>(7680, 0));
    EXPECT_EQ(host.calls.size(), 100u);
    expectRingIntact(server->ring(), 0);
}

TEST_F(AudioServerTest, DegenerateFormatsDoNotLoop) {
    // A silent block normally lasts 48000 / 25 = 1920 samples. The last two rows leave no such
    // length to advance by, and the first leaves no room to store a block.
    struct Row {
        const char* name;
        int32_t maxBlockBytes, rate, audioRate;
    } rows[] = {
        {"no block buffers", -100000, 25, 48000}, {"no timebase", 7680, 0, 48000}, {"no audio rate", 7680, 25, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.maxBlockBytes = r.maxBlockBytes;
        host.record.timebaseRate = r.rate;
        host.record.audioRate = r.audioRate;
        host.calls.clear();
        make();
        std::vector<unsigned char> payload = served(0, 4000);
        // Without buffers no audio can be kept, so silence is certain; for the other rows this
        // first payload is left unchecked.
        if (r.maxBlockBytes < 0) {
            EXPECT_EQ(payload, std::vector<unsigned char>(16000, 0));
        }
        EXPECT_EQ(served(1000000, 4000), std::vector<unsigned char>(16000, 0));
        // Counts both requests together: no format may make the server read a block of the export
        // twice.
        EXPECT_LE(host.calls.size(), 100u);
        expectRingIntact(server->ring(), 0);
    }
}

TEST_F(AudioServerTest, OversizedHostBlocksAreCutToTheBuffer) {
    // The host writes into its own memory here, because a block of 12192 bytes would run past the
    // server's buffer of 8192.
    host.delivery = FakeHost::ownHandle;
    host.reportedBytes = {{1, 7680 + 512 + 4000}};
    compileSettings().saveWav = 1;
    std::strcpy(compileSettings().wavPath, "c:\\oversized.wav");
    make();
    server->catchUpWav(2);
    EXPECT_TRUE(platform::test::messages().empty()) << "the WAV path cuts without a message";
    host.calls.clear();
    // The WAV reads did not fill the window, so this request reads the same three blocks again.
    std::vector<unsigned char> payload = served(0, 1920 + 2048 + 1920);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Fucking Premiere it is full of bugs | BUGS !!!!!!!!!!"});
    EXPECT_EQ(host.calls, range(0, 2));
    // Block 1 keeps its first 2048 samples (its buffer's 8192 bytes).
    std::vector<unsigned char> expected = expectedAudio(host, 0, 1920 + 2048);
    std::vector<unsigned char> block2 = expectedAudio(host, 2 * 1920, 1920);
    expected.insert(expected.end(), block2.begin(), block2.end());
    EXPECT_EQ(payload, expected);
    EXPECT_EQ(server->ring().tail()->prev->sampleCount, 2048);
    server.reset();
    WavFile wav = readWav("c:\\oversized.wav");
    ASSERT_EQ(wav.bytes.size(), 44u + 7680 + 8192 + 7680);
    EXPECT_EQ(wav.data(), expected);
}

// The warning belongs to reading forward: reading the block back shows none.
TEST_F(AudioServerTest, ReadingAnOversizedBlockBackShowsNoWarning) {
    host.delivery = FakeHost::ownHandle;
    host.reportedBytes = {{1, 7680 + 512 + 4000}};
    compileSettings().randomAccess = 1;
    make();
    for (int32_t k = 0; k < 30; ++k) serve(k * 1920, 1920);
    EXPECT_EQ(platform::test::messages().size(), 1u);
    host.calls.clear();
    serve(0, 1920);
    // Going back, each start is the next block's start less the block's own length. The window's
    // head is at 7808, so 3, 2, 1 and 0 start at 5888, 3968, 1920 and 0, which works only if block
    // 1 is again cut to 2048.
    EXPECT_EQ(host.calls, (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(platform::test::messages().size(), 1u);
    EXPECT_EQ(server->ring().head()->next->sampleCount, 2048) << "cut to the buffer all the same";
    expectRingIntact(server->ring(), 0);
}

// Random requests, random access on and off: every payload matches the
// synthetic audio (or silence where the window cannot reach), and the ring
// is intact after every one.
TEST_F(AudioServerTest, RandomRequestsKeepTheRingIntact) {
    host.record.firstFrame = 7;
    host.record.lastFrame = 306;  // 300 blocks, 576000 samples
    for (uint8_t randomAccess : {0, 1}) {
        SCOPED_TRACE(int{randomAccess});
        compileSettings().randomAccess = randomAccess;
        make();
        // Fixed seeds, different for the two settings, so a failing request number can be
        // reproduced.
        std::mt19937 random(1234 + randomAccess);
        for (int i = 0; i < 400; ++i) {
            int32_t first = std::uniform_int_distribution<int32_t>(-5000, 600000)(random);
            // Every third request starts shortly before the newest block. Without random access
            // the window only moves forward, and most fully random starts would soon be silence;
            // these keep real audio in the comparison.
            if (i % 3 == 0)
                first = static_cast<int32_t>(std::max<int64_t>(0, server->ring().tail()->firstSample - 2000));
            int32_t count = std::uniform_int_distribution<int32_t>(1, 9000)(random);
            ASSERT_TRUE(servesTheTimeline(first, count)) << "request " << i;
        }
    }
}

// Blocks of changing length (as at 30000/1001, only wider apart), with
// jumps far past the export and back: the window numbers the host's
// samples as they follow one another, whatever path it took to a block.
TEST_F(AudioServerTest, BlocksOfChangingLengthAndFarJumps) {
    host.record.firstFrame = 3;
    host.record.lastFrame = 122;
    host.maxBlockBytes = 2600 * 4;
    // Lengths run from 1000 up to at most 2599 samples, so the largest block fits the 2600
    // announced above: k = 1 gives 1389, and k = 5 gives 1000 + 1945 % 1600 = 1345.
    for (int32_t k = 0; k < 120; ++k) host.blockSamples.push_back(1000 + (k * 389) % 1600);
    // Block 123 is one past the last, so this is the sum of all 120 lengths.
    const int64_t total = host.startOf(123);
    for (uint8_t randomAccess : {0, 1}) {
        SCOPED_TRACE(int{randomAccess});
        compileSettings().randomAccess = randomAccess;
        make();
        std::mt19937 random(99 + randomAccess);
        for (int i = 0; i < 600; ++i) {
            int64_t first = std::uniform_int_distribution<int64_t>(-3000, total + 3000)(random);
            switch (i % 5) {
                case 0:
                    // Starts at or past the end, some so high that the range itself runs over
                    // INT_MAX.
                    first = std::uniform_int_distribution<int64_t>(total, INT_MAX - 1)(random);
                    break;
                case 1:
                    // Starts up to 9000 samples before the oldest one held, a few blocks back: a
                    // backward read with random access, silence without it.
                    first =
                        server->ring().head()->firstSample - std::uniform_int_distribution<int32_t>(0, 9000)(random);
                    break;
                default:
                    break;
            }
            int32_t count = std::uniform_int_distribution<int32_t>(1, 9000)(random);
            ASSERT_TRUE(servesTheTimeline(static_cast<int32_t>(first), count)) << "request " << i;
        }
    }
}

// The slides keep the window contiguous; a gap made by hand between two
// blocks is answered with silence instead of stepping across it forever.
TEST_F(AudioServerTest, AGapBetweenBlocksIsSilence) {
    make();
    serve(0, 3 * 1920);
    AudioBlock* newest = server->ring().tail();
    newest->firstSample += 100;  // block 1 ends at 3840, block 2 now starts at 3940
    // The 200 samples from 3800 are the last 40 of block 1, 100 of silence for the gap, and the
    // first 60 of block 2, whose content is still the pattern from 3840.
    std::vector<unsigned char> expected = expectedAudio(host, 3800, 40);
    expected.resize(expected.size() + 100 * 4, 0);
    std::vector<unsigned char> block2 = expectedAudio(host, 3840, 60);
    expected.insert(expected.end(), block2.begin(), block2.end());
    EXPECT_EQ(served(3800, 200), expected);
    EXPECT_EQ(host.calls, range(0, 2));
}

}  // namespace
