// The audio server's WAV file on a real Windows file system under Wine:
// written in raw mode (no byte of the synthetic audio turned into CR LF),
// read back by ffprobe with the right format and length, and the failure
// to create it shown as a real message box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio_wav_probe.h"
#include "log/diag_log.h"
#include "serving/audio_server.h"
#include "settings/compile_settings.h"
#include "host/host_tables.h"
#include "support/test_support.h"
#include "common/synthetic_timeline.h"
#include "drivers/window_watcher.h"

namespace {

// A host that renders block k in place: samplesPerBlock samples numbered
// from (k - first) * samplesPerBlock, each encoding its own number.
struct BlockHost : HostTables {
    // Samples per channel in one block, which lasts exactly one video frame.
    int32_t samplesPerBlock;
    CompileRecord record{};

    // The product is formed in 64 bits before the division: 48000 * 1 / 25 gives 1920 samples,
    // 22050 * 1 / 30 gives 735.
    BlockHost(int32_t rate, int32_t scale, int32_t audioRate, int32_t bits, int32_t channels, int32_t first,
              int32_t last)
        : HostTables(getAudioBlock, getMaxAudioBlockSize, nullptr, nullptr),
          samplesPerBlock(static_cast<int32_t>(int64_t{audioRate} * scale / rate)) {
        record.audioEnabled = 1;
        record.videoEnabled = 1;
        record.timebaseRate = rate;
        record.timebaseScale = scale;
        record.audioRate = audioRate;
        record.bitsPerSample = bits;
        record.stereo = channels == 2 ? 1 : 0;
        record.firstFrame = first;
        record.lastFrame = last;
        // The callbacks are static and find their host again through this cookie. The address must
        // therefore fit in 32 bits, and the object must stay where it was constructed for as long
        // as a server may call it.
        record.hostCookie = static_cast<int32_t>(reinterpret_cast<intptr_t>(this));
    }
    // Bytes for one sample across the channels: 4 for 16-bit stereo, 1 for 8-bit mono.
    int32_t align() const { return (record.stereo ? 2 : 1) * (record.bitsPerSample / 8); }
    // Serves both as the source of the delivered blocks and as the expected file contents, so the
    // two can be compared byte for byte.
    std::vector<unsigned char> samples(int64_t first, int64_t count) const {
        std::vector<unsigned char> bytes;
        for (int64_t s = first; s < first + count; ++s) {
            for (int32_t b = 0; b < align(); ++b) {
                bytes.push_back(
                    synthetic::sampleByte(static_cast<int32_t>(s), record.bitsPerSample, record.stereo ? 2 : 1, b));
            }
        }
        return bytes;
    }
    static BlockHost* from(int32_t cookie) { return reinterpret_cast<BlockHost*>(static_cast<intptr_t>(cookie)); }
    // In bytes, not samples: 1920 * 4 = 7680 for the stereo row. getAudioBlock delivers exactly
    // this much each time.
    static int32_t TARNELLO_CALL getMaxAudioBlockSize(int32_t cookie) {
        return from(cookie)->samplesPerBlock * from(cookie)->align();
    }
    static int32_t TARNELLO_CALL getAudioBlock(int32_t frame, int32_t*, int32_t* byteCount, int32_t, char*** handle,
                                               int32_t cookie) {
        BlockHost* host = from(cookie);
        // Numbering is relative to the first exported frame: with first = 100, frame 100 starts at
        // sample 0 and frame 101 at sample 735.
        std::vector<unsigned char> bytes =
            host->samples(int64_t{frame - host->record.firstFrame} * host->samplesPerBlock, host->samplesPerBlock);
        // The caller owns the buffer behind the double indirection, and it must have room for a
        // whole block.
        std::memcpy(**handle, bytes.data(), bytes.size());
        *byteCount = static_cast<int32_t>(bytes.size());
        return 0;
    }
};

class AudioWavFile : public testing::Test {
protected:
    // The settings are shared by the whole process, so they are reset on both sides of a test to
    // keep saveWav and the path from leaking into the next one.
    void SetUp() override { compileSettings().setDefaults(); }
    void TearDown() override { compileSettings().setDefaults(); }
    // Call before constructing the AudioServer, which already tries to create the file in its
    // constructor. A path too long for the field is cut, and the cleared last byte keeps it
    // terminated.
    void saveTo(const std::string& path) {
        compileSettings().saveWav = 1;
        std::memset(compileSettings().wavPath, 0, sizeof compileSettings().wavPath);
        std::strncpy(compileSettings().wavPath, path.c_str(), sizeof compileSettings().wavPath - 1);
    }
};

TEST_F(AudioWavFile, FfprobeReadsWhatTheServerSaved) {
    struct Row {
        const char* name;
        int32_t rate, scale, audioRate, bits, channels, first, last;
    } rows[] = {{"stereo 16-bit", 25, 1, 48000, 16, 2, 0, 49}, {"mono 8-bit", 30, 1, 22050, 8, 1, 100, 159}};
    std::string dir = wintest::scratchDir("audio_wav_file");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = dir + "\\" + r.name + ".wav";
        saveTo(path);
        BlockHost host(r.rate, r.scale, r.audioRate, r.bits, r.channels, r.first, r.last);
        {
            // The inner scope destroys the server before the file is probed, and the log, declared
            // first, outlives the server.
            DiagLog log;
            AudioServer server(host.callbacks, host.record, log);
            // Steps of 3 make the server fill in skipped frames. The last frame is never asked for
            // itself (48 is followed by 51), and requests beyond it must add nothing.
            for (int32_t frame = r.first; frame <= r.last + 5; frame += 3) server.catchUpWav(frame);
        }
        int64_t frames = r.last - r.first + 1;
        int64_t samples = frames * host.samplesPerBlock;
        wavprobe::Probe probe = wavprobe::probe(path);
        EXPECT_EQ(probe.fields["codec_name"], r.bits == 16 ? "pcm_s16le" : "pcm_u8") << probe.output;
        EXPECT_EQ(probe.number("sample_rate"), r.audioRate) << probe.output;
        EXPECT_EQ(probe.number("channels"), r.channels);
        EXPECT_EQ(probe.number("bits_per_sample"), r.bits);
        // For a WAV stream ffprobe counts duration in sample periods, so 50 frames of 1920 give
        // 96000.
        EXPECT_EQ(probe.number("duration_ts"), samples);
        std::vector<unsigned char> bytes = wintest::readBytes(path);
        // 44 bytes is the plain PCM header: 12 for RIFF, 24 for the format chunk, 8 for the data
        // chunk's head. A wrong size stops the test here, before the iterator arithmetic below
        // relies on it.
        ASSERT_EQ(bytes.size(), 44 + static_cast<size_t>(samples * host.align()));
        EXPECT_TRUE(std::vector<unsigned char>(bytes.begin() + 44, bytes.end()) == host.samples(0, samples))
            << "the samples as the host delivered them, in raw mode";
    }
}

TEST_F(AudioWavFile, AnUnopenablePathIsARealMessageBox) {
    WindowWatcher watcher(true, false);
    saveTo("c:\\no such folder here\\out.wav");
    BlockHost host(25, 1, 48000, 16, 2, 0, 9);
    {
        DiagLog log;
        AudioServer server(host.callbacks, host.record, log);
        // The creation error comes from the constructor, before any audio is requested.
        ASSERT_TRUE(watcher.waitForMessages(1, 20000));
        // Frames 0 and 1 are both due by now, which accounts for the two writing errors.
        server.catchUpWav(1);
        ASSERT_TRUE(watcher.waitForMessages(3, 20000));
    }
    // Read after the server is gone, so a further box shown during its destruction would break the
    // count.
    std::vector<SeenMessage> seen = watcher.messages();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "Error creating wavfile");
    EXPECT_EQ(seen[0].caption, "Tarnello Premiere plugin");
    EXPECT_EQ(seen[1].text, "Error writing wavfile");
    EXPECT_EQ(seen[2].text, "Error writing wavfile");
}

}  // namespace
