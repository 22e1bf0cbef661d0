// The reference client's pure parts: its command line, the numbers it
// derives from the info reply, its checks against the synthetic timeline and
// the WAV file it writes.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/cli/command_line.h"
#include "client/channel/channel_info.h"
#include "client/outputs/raw_video_format.h"
#include "common/synthetic_timeline.h"
#include "client/pull/timeline_check.h"
#include "version.h"
#include "client/outputs/wav_output.h"

namespace {

// Splits at spaces alone and knows no quotes, so an argument that holds a space cannot be tested
// through it. An empty line gives an empty list, which is how the case of no command at all is
// made.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        // Two spaces in a row, or one at the start, would otherwise give an empty argument.
        if (end > start) out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Uses EXPECT because the ASSERT macros return without a value and so need a void function. After
// a failed parse the options are still returned, and the comparisons that follow may then fail as
// well.
ClientOptions parsed(const std::string& line) {
    ParsedCommandLine p = parseCommandLine(words(line));
    EXPECT_TRUE(p.ok) << line << ": " << p.error;
    return p.options;
}

TEST(ClientCommandLine, OptionsOfEachCommand) {
    ClientOptions info = parsed("info clip.avi0");
    EXPECT_EQ(info.command, Command::info);
    EXPECT_EQ(info.channel, "clip.avi0");
    // By default the client waits for the channel until stopped, and for a
    // reply as long as the serving process lives.
    EXPECT_LT(info.connectTimeoutMs, 0);
    // A negative value stands for no limit given. The 0 in the next case is a value of its own and
    // must not be mixed up with it.
    EXPECT_LT(info.replyTimeoutMs, 0);
    ClientOptions bounded = parsed("verify clip.avi0 --connect-timeout 0 --reply-timeout 250");
    EXPECT_EQ(bounded.connectTimeoutMs, 0);
    EXPECT_EQ(bounded.replyTimeoutMs, 250);

    // A value may begin with a minus sign or be a lone one: -3 is taken as a frame number and - as
    // the path for --video, not as options. Frame numbers below 0 pass the parser unchanged.
    ClientOptions frames = parsed("frames c --list 0,5,-3 --verify --video - --reply-timeout 0");
    EXPECT_EQ(frames.selection, FrameSelection::list);
    EXPECT_EQ(frames.frameList, (std::vector<int32_t>{0, 5, -3}));
    EXPECT_TRUE(frames.verify);
    EXPECT_EQ(frames.videoPath, "-");
    EXPECT_EQ(frames.replyTimeoutMs, 0);

    ClientOptions random = parsed("frames c --random 20 --seed 4294967295");
    EXPECT_EQ(random.selection, FrameSelection::random);
    EXPECT_EQ(random.randomCount, 20);
    // The seed uses the whole unsigned 32-bit range; this is its largest value and would not fit a
    // signed one.
    EXPECT_EQ(random.seed, 4294967295u);

    // --count takes either a number or the word frame, and countIsFrame tells the two apart.
    // stepGiven records that --step was there at all, which the number alone could not show.
    ClientOptions audio = parsed("audio c --first 100 --count frame --step -50 --times 3 --wav a.wav");
    EXPECT_EQ(audio.audioFirst, 100);
    EXPECT_TRUE(audio.countIsFrame);
    EXPECT_TRUE(audio.stepGiven);
    EXPECT_EQ(audio.step, -50);
    EXPECT_EQ(audio.times, 3);
    EXPECT_EQ(audio.wavPath, "a.wav");
    EXPECT_EQ(parsed("audio c --first 0 --count 1000").audioCount, 1000);

    // Type and parameters accept every 32-bit value, including types the protocol does not know,
    // so that odd requests can be sent on purpose.
    ClientOptions request = parsed("request c --type -1 --p1 -2147483648 --p2 2147483647 --clear-error");
    EXPECT_EQ(request.requestType, -1);
    EXPECT_EQ(request.param1, INT32_MIN);
    EXPECT_EQ(request.param2, INT32_MAX);
    EXPECT_TRUE(request.clearError);

    // A pull with sound alone is allowed; the empty path means that no video file is written.
    EXPECT_EQ(parsed("pull c --wav a.wav").videoPath, "");
    ClientOptions stream = parsed("pull c --stream - --video v.bgra --wav a.wav");
    EXPECT_EQ(stream.streamPath, "-");
    EXPECT_EQ(stream.videoPath, "v.bgra");
    EXPECT_EQ(parsed("pull c --stream s.nut").streamPath, "s.nut");
    EXPECT_FALSE(stream.allowFiller);
    EXPECT_TRUE(parsed("pull c --video v.bgra --allow-filler").allowFiller);
    EXPECT_TRUE(parsed("frames c --all --allow-filler").allowFiller);
    EXPECT_FALSE(frames.allowFiller);
    EXPECT_EQ(parseCommandLine({"--help"}).options.command, Command::help);
    // The program's help says how long the client waits and what a stop
    // leaves (a command's help points there).
    const std::string help = parseCommandLine({"--help"}).text;
    for (const char* says : {"8 stopped by the", "9 the editor serving the channel has ended",
                             "as long as the editor that serves the channel runs", "0 waits with no limit",
                             "the stream ends after its last whole frame"}) {
        EXPECT_NE(help.find(says), std::string::npos) << says << "\n" << help;
    }
    // Help and version share one command value and differ in the text they carry, so whoever
    // handles Command::help has only to print that text.
    ParsedCommandLine version = parseCommandLine({"--version"});
    EXPECT_EQ(version.options.command, Command::help);
    EXPECT_EQ(version.text, std::string("tarnello-client ") + TARNELLO_VERSION + "\n");
}

// Without --export-first the export is taken to begin at the first frame given. In the second case
// --first-frame comes after --export-first and must not overwrite it: 100 stays although the first
// frame is 400.
TEST(ClientCommandLine, AudioSampleZeroLiesAtTheExportsFirstFrame) {
    ClientOptions one = parsed("verify c --first-frame 100");
    EXPECT_EQ(one.firstFrame, 100);
    EXPECT_EQ(one.exportFirst, 100);
    ClientOptions second = parsed("verify c --export-first 100 --first-frame 400");
    EXPECT_EQ(second.firstFrame, 400);
    EXPECT_EQ(second.exportFirst, 100);
}

TEST(ClientCommandLine, MistakesAreNamed) {
    // Each expected text is only a part of the message, so the wording around it may change. The
    // limits sit at the edge: 2147483648 is one past the largest 32-bit number, and 10s shows that
    // a number followed by other characters is refused as a whole.
    const std::pair<const char*, const char*> cases[] = {
        {"", "no command"},
        {"play c", "unknown command play"},
        {"info", "needs a channel NAME"},
        {"info --all", "needs a channel NAME"},
        {"info c --bogus", "unknown option --bogus"},
        {"info c --all", "--all does not belong to info"},
        {"verify c --video x", "--video does not belong to verify"},
        {"frames c", "needs --all, --list or --random"},
        {"frames c --all --list 1", "only one of"},
        {"frames c --list 1,,2", "frame numbers separated by commas"},
        {"frames c --random 0", "--random needs a number from 1"},
        {"audio c --count 5", "needs --first and --count"},
        {"audio c --first 0 --count 5 --times 0", "--times needs a number from 1"},
        {"request c --p1 3", "request needs --type"},
        {"pull c", "pull needs --video or --wav"},
        {"pull c --stream - --video -", "only one of --video and --stream can go to standard output"},
        {"frames c --all --stream s.nut", "--stream does not belong to frames"},
        {"pull c --wav a.wav --container nut", "--container belongs to --stream"},
        {"pull c --stream - --container avi", "--container"},
        {"verify c --allow-filler", "--allow-filler does not belong to verify"},
        {"info c --connect-timeout -1", "--connect-timeout needs a number from 0"},
        {"info c --reply-timeout 10s", "not 10s"},
        {"info c --reply-timeout 2147483648", "to 2147483647"},
        {"info c --reply-timeout", "needs a value"},
    };
    for (const auto& c : cases) {
        ParsedCommandLine p = parseCommandLine(words(c.first));
        EXPECT_FALSE(p.ok) << c.first;
        EXPECT_NE(p.error.find(c.second), std::string::npos) << c.first << ": " << p.error;
    }
}

// Matroska unless the stream is a file named .nut or --container says
// otherwise: --container wins over the name.
TEST(ClientCommandLine, TheStreamsContainerComesFromTheOptionOrTheName) {
    // The ending is compared without regard to case, so CLIP.NUT counts. It needs its dot: a file
    // called just nut gets the default.
    const std::pair<const char*, StreamContainer> cases[] = {
        {"pull c --stream -", StreamContainer::matroska},
        {"pull c --stream clip.mkv", StreamContainer::matroska},
        {"pull c --stream clip.nut", StreamContainer::nut},
        {"pull c --stream C:\\Exports\\CLIP.NUT", StreamContainer::nut},
        {"pull c --stream clip.stream", StreamContainer::matroska},
        {"pull c --stream nut", StreamContainer::matroska},
        {"pull c --stream - --container nut", StreamContainer::nut},
        {"pull c --stream - --container mkv", StreamContainer::matroska},
        {"pull c --stream clip.nut --container mkv", StreamContainer::matroska},
        {"pull c --stream clip.mkv --container nut", StreamContainer::nut},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine p = parseCommandLine(words(c.first));
        ASSERT_TRUE(p.ok) << c.first << ": " << p.error;
        EXPECT_EQ(streamContainerOf(p.options), c.second) << c.first;
    }
    // Parsing leaves the option at automatic when --container is absent. The choice is made later
    // by streamContainerOf, so code that needs the container has to ask that function and not read
    // the field.
    EXPECT_EQ(parsed("pull c --stream -").container, StreamContainer::automatic);
    EXPECT_EQ(containerNames(), (std::vector<std::string>{"mkv", "nut"}));
}

// One frame lasts 48000 x 1001 / 30000 = 1601.6 samples, so frames cannot all have the same
// length, and 100 of them come to exactly 160160.
ChannelInfo ntscInfo() {
    ChannelInfo info;
    info.width = 8;
    info.height = 4;
    info.rate = 30000;
    info.scale = 1001;
    info.frameCount = 100;
    info.audioRate = 48000;
    info.audioSampleCount = 160160;
    info.stereo = 1;
    info.sixteenBit = 1;
    return info;
}

TEST(ClientStreamInfo, AudioOfEachFrameAndOfTheSecondSegment) {
    ChannelInfo info = ntscInfo();
    EXPECT_EQ(info.frameAudioStart(0), 0);
    EXPECT_EQ(info.frameAudioStart(1), 1601);  // 48000 x 1001 / 30000 = 1601.6
    // 2 x 1601.6 = 3203.2, cut to 3203. Frame 0 thus has 1601 samples and frame 1 has 1602. Each
    // start is worked out from the frame number; adding up 1601 per frame would fall behind by 0.6
    // samples each time.
    EXPECT_EQ(info.frameAudioStart(2), 3203);
    EXPECT_EQ(info.frameAudioStart(99), 158558);
    EXPECT_EQ(info.frameAudioStart(100), 160160);
    // The length of a frame rounded down; some frames have one sample more, so it cannot be used
    // to find where a frame starts.
    EXPECT_EQ(info.samplesPerFrame(), 1601);
    EXPECT_EQ(info.blockAlign(), 4);
    // The second segment of frames 0..1799 split at 10 s starts at frame 299.
    EXPECT_EQ(segmentFirstSample(info, 299, 0), 478878);
    // A segment that begins where the export begins starts at sample 0, whatever its frame number
    // on the timeline.
    EXPECT_EQ(segmentFirstSample(info, 100, 100), 0);
    EXPECT_EQ(ffmpegVideoInput(info), "-f rawvideo -pix_fmt bgra -s 8x4 -r 30000/1001");
}

// A frame of the timeline as the host renders it, rows of `stride` bytes,
// the bytes between rows set to 0xEE.
std::vector<unsigned char> renderFrame(int32_t frame, int32_t w, int32_t h, int32_t stride) {
    // The product is formed in size_t. The 0xEE in the gaps makes it visible when a reader takes
    // them for pixels.
    std::vector<unsigned char> bytes(static_cast<size_t>(stride) * h, 0xEE);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = synthetic::pixel(frame, x, y);
            // Copies the pixel's four bytes as they lie in memory; a byte position with an odd
            // stride need not be aligned for a 32-bit store.
            std::memcpy(&bytes[static_cast<size_t>(y) * stride + 4 * x], &p, 4);
        }
    }
    return bytes;
}

// Each wrong frame has to fail with a detail that says what it holds instead: a single fill value,
// another frame's number, the first byte that differs, or a shape that does not add up. The detail
// is matched in part.
TEST(ClientTimelineCheck, FramesAndWhatTheyHoldInstead) {
    const int32_t w = 8, h = 4;
    FrameShape shape{w, h, w * 4, w * 4 * h};
    std::vector<unsigned char> frame = renderFrame(70006, w, h, w * 4);
    EXPECT_TRUE(checkFrame(frame.data(), frame.size(), shape, 70006).ok);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        FrameShape shape;
        const char* detail;
    };
    std::vector<unsigned char> changed = frame;
    // Changes byte 46, the third byte of pixel 3 in row 1. The report names byte 44, where that
    // pixel starts, because the comparison goes by whole pixels.
    changed[4 * (w + 3) + 2] ^= 1;
    const Case cases[] = {
        {"filler", std::vector<unsigned char>(frame.size(), 0x0A), shape, "fill 0x0A"},
        {"out of range", std::vector<unsigned char>(frame.size(), 0xFF), shape, "fill 0xFF"},
        {"earlier frame", renderFrame(70005, w, h, w * 4), shape, "holds frame 70005"},
        {"one byte", changed, shape, "first difference at byte 44 (row 1, pixel 3)"},
        {"short payload", std::vector<unsigned char>(frame.begin(), frame.end() - 1), shape, "frame cut"},
        {"row too short", frame, FrameShape{w, h, w * 4 - 4, (w * 4 - 4) * h}, "rowBytes 28 below width*4"},
        {"frameBytes", frame, FrameShape{w, h, w * 4, w * 4 * h - 1}, "frameBytes 127 is not height*rowBytes"},
    };
    for (const Case& c : cases) {
        CheckResult r = checkFrame(c.bytes.data(), c.bytes.size(), c.shape, 70006);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << c.name << ": " << r.detail;
    }
}

TEST(ClientTimelineCheck, WideRowsAreCheckedAndPackedWithoutTheirGaps) {
    // A row has 32 bytes of pixels and 8 bytes of gap.
    const int32_t w = 8, h = 4, stride = 40;
    std::vector<unsigned char> wide = renderFrame(3, w, h, stride);
    FrameShape shape{w, h, stride, stride * h};
    EXPECT_TRUE(checkFrame(wide.data(), wide.size(), shape, 3).ok);
    // Filled with 0x55 beforehand, so a byte that packFrame leaves out would show.
    std::vector<unsigned char> packed(w * h * 4, 0x55);
    const std::vector<unsigned char> tight = renderFrame(3, w, h, w * 4);
    packFrame(wide.data(), wide.size(), shape, packed.data());
    EXPECT_EQ(packed, tight);
    // Rows the payload does not hold come out as zero.
    packFrame(wide.data(), stride * 2, shape, packed.data());
    // The payload of 80 bytes holds two rows of 40; packed, they are 2 x 32 = 64 bytes, half of
    // the frame.
    const size_t twoRows = w * 8;
    EXPECT_EQ(std::vector<unsigned char>(packed.begin(), packed.begin() + twoRows),
              std::vector<unsigned char>(tight.begin(), tight.begin() + twoRows));
    EXPECT_EQ(std::vector<unsigned char>(packed.begin() + twoRows, packed.end()),
              std::vector<unsigned char>(twoRows, 0));
}

// Takes a 64-bit start so that samples beyond 2^31 can be rendered. One sample frame has channels
// x bits / 8 bytes, 4 for 16-bit stereo.
std::vector<unsigned char> renderAudio(int64_t first, int32_t count, int32_t bits, int32_t channels) {
    const int32_t align = channels * bits / 8;
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * align);
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t b = 0; b < align; ++b) {
            // The sample number is narrowed to 32 bits here, so sample 2^31 is rendered as number
            // -2147483648. The check of the long export compares against data made this way.
            bytes[static_cast<size_t>(i) * align + b] =
                synthetic::sampleByte(static_cast<int32_t>(first + i), bits, channels, b);
        }
    }
    return bytes;
}

TEST(ClientTimelineCheck, AudioRangesAndWhatTheyHoldInstead) {
    // Bits, channels and the number of samples in the segment. checkAudio then takes the first
    // sample and the count within the segment, and last the export sample at which the segment
    // starts.
    const AudioShape stereo16{16, 2, 2000};
    // Segment sample 100 of a segment that starts at export sample 478878.
    std::vector<unsigned char> good = renderAudio(478978, 1000, 16, 2);
    EXPECT_TRUE(checkAudio(good.data(), good.size(), stereo16, 100, 1000, 478878).ok);

    // The data begins at the segment's own start, 100 samples too early. The detail counts from
    // the segment, so it reads 0 and not 478878.
    CheckResult r = checkAudio(renderAudio(478878, 1000, 16, 2).data(), 4000, stereo16, 100, 1000, 478878);
    EXPECT_EQ(r.detail, "holds samples from 0");
    std::vector<unsigned char> zero(4000, 0);
    EXPECT_EQ(checkAudio(zero.data(), zero.size(), stereo16, 100, 1000, 478878).detail, "silence");
    std::vector<unsigned char> changed = good;
    // Byte 31 belongs to sample 7 of the range, which is 100 + 7 = 107 within the segment.
    changed[4 * 7 + 3] ^= 0x80;
    EXPECT_EQ(checkAudio(changed.data(), changed.size(), stereo16, 100, 1000, 478878).detail,
              "first difference at sample 107");
    EXPECT_NE(checkAudio(good.data(), 3999, stereo16, 100, 1000, 478878).detail.find("holds 3999 of 4000"),
              std::string::npos);

    // Past the segment's end: silence, and the timeline there is a mismatch.
    std::vector<unsigned char> tail = renderAudio(478878 + 1990, 10, 16, 2);
    std::vector<unsigned char> endWithSilence = renderAudio(478878 + 1990, 10, 16, 2);
    // The segment ends at sample 1995, so of the ten samples from 1990 on the first five carry the
    // timeline and the last five, bytes 20 to 39, must be zero.
    std::memset(endWithSilence.data() + 4 * 5, 0, 4 * 5);
    EXPECT_TRUE(checkAudio(endWithSilence.data(), endWithSilence.size(), AudioShape{16, 2, 1995}, 1990, 10, 478878).ok);
    EXPECT_FALSE(checkAudio(tail.data(), tail.size(), AudioShape{16, 2, 1995}, 1990, 10, 478878).ok);

    // The other formats carry the low bits of the sample number only.
    for (auto format : {std::pair<int32_t, int32_t>{8, 1}, {8, 2}, {16, 1}}) {
        // With the largest length no sample of the range lies past the segment's end, so none is
        // expected to be silent.
        const AudioShape shape{format.first, format.second, INT32_MAX};
        std::vector<unsigned char> bytes = renderAudio(70000, 600, format.first, format.second);
        EXPECT_TRUE(checkAudio(bytes.data(), bytes.size(), shape, 70000, 600, 0).ok) << format.first;
        // The same bytes are checked one sample off. That must be noticed even in 8 bits, and the
        // detail must name the full number 70000.
        EXPECT_EQ(checkAudio(bytes.data(), bytes.size(), shape, 70001, 600, 0).detail, "holds samples from 70000")
            << format.first << " " << format.second;
    }
}

// 12 h 25 min 40 s at 25 fps and 48 kHz: the announced count is held at the
// largest the field holds, and the audio of each frame ends there too.
TEST(ClientStreamInfo, AudioOfALongExportEndsAtTheAnnouncedCount) {
    // At 25 fps and 48 kHz each frame has 1920 samples. Frame 1118481 starts at 2147483520, 127
    // samples before the announced end, and the frames after it start at that end and so have no
    // audio.
    ChannelInfo info = ntscInfo();
    info.rate = 25;
    info.scale = 1;
    info.frameCount = 1118500;
    info.audioSampleCount = INT32_MAX;
    EXPECT_EQ(info.frameAudioStart(1118481), 2147483520);
    EXPECT_EQ(info.frameAudioStart(1118482), INT32_MAX);  // 2147485440 would not fit
    EXPECT_EQ(info.frameAudioStart(1118499), INT32_MAX);
    EXPECT_EQ(info.frameAudioStart(1118500), INT32_MAX);
    // 1250000 x 1920 lies above the 32-bit range: the position of a segment on the timeline is a
    // 64-bit number, while samples within a segment stay in 32 bits.
    EXPECT_EQ(segmentFirstSample(info, 1250000, 0), 2400000000);
    // Sample 2^31 + 5 of the timeline, checked as segment sample 5 of a
    // segment starting at 2^31.
    std::vector<unsigned char> bytes = renderAudio(int64_t{1} << 31, 10, 16, 2);
    EXPECT_TRUE(checkAudio(bytes.data(), bytes.size(), AudioShape{16, 2, INT32_MAX}, 0, 10, int64_t{1} << 31).ok);
}

// The file is left to the destructor on purpose, so the final sizes and the pad byte must not
// depend on a call to close().
TEST(ClientWavOutput, FileIsCompletedOnCloseWithAPadByteForOddData) {
    const std::string path = testing::TempDir() + "client_wav_output_test.wav";
    {
        WavOutput wav;
        ASSERT_TRUE(wav.open(path, 22050, 1, 8));
        const unsigned char samples[] = {1, 2, 3, 4, 5};
        // The data is split into two writes that must join without a gap; neither is padded,
        // although the first has an odd length.
        ASSERT_TRUE(wav.write(samples, 3));
        ASSERT_TRUE(wav.write(samples + 3, 2));
    }  // closed by the destructor
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 44u + 6u);
    // The header is made for the 5 bytes of data, without the pad byte: the data size leaves it
    // out, while the RIFF size of 36 + 5 + 1 = 42 counts it.
    auto header = wavHeader(22050, 1, 8, 5);
    EXPECT_EQ(std::memcmp(bytes.data(), header.data(), 44), 0);
    EXPECT_EQ(header[4], 36 + 5 + 1);  // the pad byte counts in the RIFF size
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 44, bytes.end()),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 0}));
    std::remove(path.c_str());
}

// While the file grows its header counts every byte written after each
// second of audio (101 bytes at 101 Hz, 8-bit mono: odd, so the growing
// file's RIFF size has no pad byte in it yet); close adds the pad byte and
// the final sizes.
TEST(ClientWavOutput, HeaderCountsTheSamplesAfterEverySecondOfAudio) {
    const std::string path = testing::TempDir() + "client_wav_growing_test.wav";
    // Reads the file through a handle of its own while the writer still has it open, so it sees
    // what has reached the disk and not what waits in a buffer.
    auto onDisk = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
    };
    // Reads a number stored lowest byte first. The top byte is widened to unsigned before the
    // shift, as a value of 128 or more would not fit a signed int after moving up 24 bits.
    auto u32 = [](const std::vector<unsigned char>& b, size_t at) {
        return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t{b.at(at + 3)} << 24;
    };
    std::vector<unsigned char> samples(404);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 5 + 3);
    {
        WavOutput wav;
        ASSERT_TRUE(wav.open(path, 101, 1, 8));
        EXPECT_EQ(u32(onDisk(), 4), 36u) << "a valid empty file from the start";
        // Each step writes some bytes and gives the data size the header must then show, in whole
        // seconds of 101 bytes. After 100 bytes it is still 0, one more gives 101. The write of
        // 250 brings the total to 351 and passes two seconds at once, so the header shows 303, and
        // it stays there at 403.
        struct Step {
            size_t write;
            uint32_t dataOnDisk;
        } steps[] = {{100, 0}, {1, 101}, {250, 303}, {52, 303}};
        size_t done = 0;
        for (const Step& step : steps) {
            ASSERT_TRUE(wav.write(samples.data() + done, step.write));
            done += step.write;
            std::vector<unsigned char> b = onDisk();
            // The file may already hold more than the header counts, so its size is checked from
            // below.
            ASSERT_GE(b.size(), 44u + step.dataOnDisk);
            EXPECT_EQ(u32(b, 4), 36 + step.dataOnDisk) << "after " << done;
            EXPECT_EQ(u32(b, 40), step.dataOnDisk) << "after " << done;
            EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + step.dataOnDisk, b.begin() + 44));
        }
        // Closed by hand here, so the destructor then meets a file that is already closed and must
        // not add a second pad byte.
        ASSERT_TRUE(wav.close());
    }
    std::vector<unsigned char> b = onDisk();
    // The four steps add up to 403 of the 404 prepared bytes. That is odd, so close() adds one
    // byte, and the RIFF size below becomes 36 + 403 + 1 = 440.
    ASSERT_EQ(b.size(), 44u + 403 + 1);
    auto header = wavHeader(101, 1, 8, 403);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), b.begin()));
    EXPECT_EQ(u32(b, 4), 36u + 403 + 1);
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 403, b.begin() + 44));
    std::remove(path.c_str());
}

}  // namespace
