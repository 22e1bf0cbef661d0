// The pure parts of the encode command: its command line, the chunk plan,
// the ffmpeg words, the record that --resume checks, ffprobe's report and
// the check of a finished file, and the progress line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cli/command_line.h"
#include "client/encode/chunk_plan.h"
#include "client/encode/encode_progress.h"
#include "client/encode/encode_record.h"
#include "client/encode/encode_words.h"
#include "client/encode/media_check.h"
#include "client/picture/colour_tags.h"

namespace {

TEST(ClientEncodeCommandLine, OptionsAndTheirChecks) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        // "auto" parses to 0 and leaving --workers out gives 1, so 0 can only stand for auto: the
        // row that types 0 is refused. The refused rows hold 0 here too, but the loop does not
        // compare it for them.
        int32_t workers;
        const char* error;  // a part of it
    };
    const Case cases[] = {
        {{"encode", "clip.avi0", "out.mp4"}, true, 1, ""},
        {{"encode", "clip.avi0", "out.MKV", "--workers", "4"}, true, 4, ""},
        {{"encode", "clip.avi0", "out.mov", "--workers", "auto"}, true, 0, ""},
        {{"encode", "clip.avi0", "out.avi"}, false, 0, "OUTPUT's extension names the container: .mp4, .mkv or .mov"},
        {{"encode", "clip.avi0", "out.mp4", "--workers", "0"},
         false,
         0,
         "--workers needs a number from 1 to 64 or auto"},
        {{"encode", "clip.avi0", "out.mp4", "--workers", "many"}, false, 0, "--workers needs a number"},
        {{"encode", "clip.avi0"}, false, 0, "encode needs an OUTPUT file"},
        {{"encode"}, false, 0, "encode needs a channel NAME"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(c.args);
        EXPECT_EQ(parsed.ok, c.ok) << c.args.back() << ": " << parsed.error;
        if (c.ok) {
            EXPECT_EQ(parsed.options.command, Command::encode);
            EXPECT_EQ(parsed.options.encode.workers, c.workers);
        } else {
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        }
    }
    // The words after "--" belong to the encoder, so "-c:v" is not taken for an unknown option of
    // the client. "-y" stands before the dashes and sets the client's own overwrite option, which
    // lies outside the encode options because pull sets it too.
    const ParsedCommandLine all =
        parseCommandLine({"encode", "clip.avi0", "a b.mkv", "--ffmpeg", "C:\\ff\\ffmpeg.exe", "--chunk-seconds", "2.5",
                          "--quiet", "--resume", "-y", "--", "-c:v", "libvpx-vp9", "-crf", "31"});
    ASSERT_TRUE(all.ok) << all.error;
    EXPECT_EQ(all.options.encode.output, "a b.mkv");
    EXPECT_EQ(all.options.encode.ffmpeg, "C:\\ff\\ffmpeg.exe");
    EXPECT_DOUBLE_EQ(all.options.encode.chunkSeconds, 2.5);
    EXPECT_TRUE(all.options.encode.quiet && all.options.encode.resume && all.options.overwrite);
    // The "--" itself is dropped; the words after it keep their order and spelling.
    EXPECT_EQ(all.options.encoder, (std::vector<std::string>{"-c:v", "libvpx-vp9", "-crf", "31"}));
}

TEST(ClientEncodeCommandLine, PullTakesARangeOfFrames) {
    const ParsedCommandLine range = parseCommandLine({"pull", "clip.avi0", "--frames", "10-19", "--stream", "-"});
    ASSERT_TRUE(range.ok) << range.error;
    EXPECT_EQ(range.options.framesFirst, 10);
    EXPECT_EQ(range.options.framesLast, 19);
    // -1 marks a command line without --frames, so code that reads framesLast has to test for it
    // before using it as a frame number.
    EXPECT_EQ(parseCommandLine({"pull", "clip.avi0", "--stream", "-"}).options.framesLast, -1);
    // In turn: the range runs backwards, has no dash, has no first number, has no digits, has a
    // third number, and ends in a number too large for 32 bits. They all get the same message,
    // which shows the form wanted.
    for (const char* bad : {"19-10", "10", "-5", "a-b", "1-2-3", "0-99999999999"}) {
        const ParsedCommandLine parsed = parseCommandLine({"pull", "clip.avi0", "--frames", bad, "--stream", "-"});
        EXPECT_FALSE(parsed.ok) << bad;
        EXPECT_NE(parsed.error.find("--frames needs A-B"), std::string::npos) << bad << ": " << parsed.error;
    }
}

// Every frame once, in order, in chunks of near-equal length.
void expectCover(const std::vector<FrameRange>& chunks, int32_t frames) {
    // The first frame that no chunk has covered yet. FrameRange holds its last frame inclusively,
    // so the next chunk has to start at last + 1; a gap, an overlap or a swapped pair breaks the
    // equality.
    int32_t next = 0;
    for (const FrameRange& c : chunks) {
        EXPECT_EQ(c.first, next);
        // An empty range with last = first - 1 would leave next unchanged and slip through the
        // check above, so its length is checked as well.
        EXPECT_GE(c.frames(), 1);
        next = c.last + 1;
    }
    // Shows that the plan neither stops early nor runs past the end: 100 frames in two chunks,
    // 0-49 and 50-99, leave next at 100.
    EXPECT_EQ(next, frames);
}

TEST(ClientEncodeChunkPlan, ChunksCoverEveryFrameOnce) {
    struct Case {
        // The frame rate is the fraction rate / scale, so 30000 / 1001 is about 29.97 frames a
        // second.
        int32_t frames, rate, scale, workers;
        // The chunk length asked for; 0 leaves the choice to the plan. With 100 frames and 4
        // workers, four chunks a worker would be 16 chunks of about 6 frames, but 2 s at 25 a
        // second is 50 frames, so 2 chunks remain. With 0.2 s a chunk is 5 frames, and 37 frames
        // need 8 chunks: five of 5 and three of 4.
        double seconds;
        size_t chunks;
    };
    const Case cases[] = {
        {1000, 25, 1, 4, 0, 16},          // four a worker
        {100, 25, 1, 4, 0, 2},            // at least 2 s each
        {37, 25, 1, 4, 0.2, 8},           // 5 frames each, the last ones shorter
        {1, 25, 1, 8, 0, 1},              // one frame
        {90000, 30000, 1001, 15, 0, 60},  // an hour's worth
        {10, 25, 1, 2, 0.001, 10},        // at least one frame
    };
    for (const Case& c : cases) {
        const std::vector<FrameRange> chunks = planChunks(c.frames, c.rate, c.scale, c.workers, c.seconds);
        EXPECT_EQ(chunks.size(), c.chunks) << c.frames << " frames, " << c.workers << " workers";
        expectCover(chunks, c.frames);
        int32_t shortest = INT32_MAX, longest = 0;
        for (const FrameRange& r : chunks) {
            shortest = std::min(shortest, r.frames());
            longest = std::max(longest, r.frames());
        }
        // The remainder has to be spread over the chunks, not left to a short last one: 1000
        // frames in 16 chunks make eight of 63 and eight of 62.
        EXPECT_LE(longest - shortest, 1) << c.frames;
    }
    // An export without frames gives no chunk at all, not one empty chunk.
    EXPECT_TRUE(planChunks(0, 25, 1, 4, 0).empty());
}

TEST(ClientEncodeChunkPlan, AutoWorkersFollowTheProcessorsAndTheEncoder) {
    struct Case {
        unsigned processors;
        const char* codec;
        // The rows fit a third of the processors for libx264, libx265 and hevc_nvenc and three
        // quarters for libvpx-vp9, rounded down, with at least 1 and at most 16 workers. For 15
        // processors that is 15 / 3 = 5 and 45 / 4 = 11.25, so 11; for 128 both kinds stop at 16.
        int32_t workers;
    };
    const Case cases[] = {
        {1, "ffv1", 1},       {2, "libx264", 1},     {2, "libvpx-vp9", 1},    {3, "libx264", 1},
        {3, "libvpx-vp9", 2}, {4, "libvpx-vp9", 3},  {15, "libx264", 5},      {15, "libvpx-vp9", 11},
        {16, "libx265", 5},   {16, "hevc_nvenc", 5}, {128, "libaom-av1", 16}, {128, "libx264", 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(autoWorkers(c.processors, c.codec), c.workers) << c.processors << " " << c.codec;
}

TEST(ClientEncodeWords, ContainersDefaultsAndColour) {
    EXPECT_EQ(containerOf("C:\\out\\clip.mp4"), Container::mp4);
    EXPECT_EQ(containerOf("clip.M4V"), Container::mp4);
    EXPECT_EQ(containerOf("clip.Mkv"), Container::mkv);
    EXPECT_EQ(containerOf("clip.mov"), Container::mov);
    // Only the last extension counts, and a name without a dot has none, even when the whole name
    // reads "mp4".
    EXPECT_EQ(containerOf("clip.mp4.avi"), Container::unknown);
    EXPECT_EQ(containerOf("mp4"), Container::unknown);
    EXPECT_STREQ(muxerOf(Container::mkv), "matroska");
    EXPECT_EQ(defaultVideoWords(), (Words{"-c:v", "libx264", "-preset", "medium", "-crf", "18"}));
    EXPECT_EQ(defaultAudioWords(Container::mp4), (Words{"-c:a", "aac", "-b:a", "192k"}));
    EXPECT_EQ(defaultAudioWords(Container::mkv), (Words{"-c:a", "flac"}));
    // The same tags as pull prints for its YUV stream (one table), with the
    // pixel format and the chroma siting of the conversion.
    EXPECT_EQ(colourWords(ColourMatrix::bt709, ColourRange::limited, 1080),
              (Words{"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                     "-color_range", "tv", "-chroma_sample_location", "left"}));
    struct Case {
        ColourMatrix matrix;
        ColourRange range;
        int32_t height;
    };
    for (const Case& c :
         {Case{ColourMatrix::bt601, ColourRange::full, 576}, Case{ColourMatrix::bt601, ColourRange::limited, 480},
          Case{ColourMatrix::bt709, ColourRange::limited, 720}}) {
        const Words words = colourWords(c.matrix, c.range, c.height);
        std::string joined;
        // Words 0 and 1 are the pixel format pair and words 10 and 11 the chroma siting. The eight
        // between them are the four colour tags, joined here with single blanks to compare with
        // the text from encoderTagsOf.
        for (size_t i = 2; i < 10; ++i) joined += (i > 2 ? " " : "") + words[i];
        EXPECT_EQ(joined, encoderTagsOf(c.matrix, c.range, c.height)) << c.height;
    }
    // Word 5 is the value of -color_primaries. For BT.601 the picture height decides it: 576 lines
    // give bt470bg, 480 lines smpte170m.
    EXPECT_EQ(colourWords(ColourMatrix::bt601, ColourRange::limited, 576)[5], "bt470bg");
    EXPECT_EQ(colourWords(ColourMatrix::bt601, ColourRange::limited, 480)[5], "smpte170m");
}

TEST(ClientEncodeWords, EncoderOptionsSplitIntoVideoAndAudio) {
    Words video, audio;
    // Each option has to move together with its value, which needs more than a look at the leading
    // dash: "-an" has no value, so "-ac" after it is a new option, while the "-1" after "-bufsize"
    // is a value. "-b:a:0" is still audio with its stream number, and "-x264-params" goes to the
    // video.
    splitEncoderWords({"-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-c:a", "libopus", "-b:a:0", "96k", "-an",
                       "-ac", "2", "-x264-params", "keyint=-1", "-bufsize", "-1"},
                      video, audio);
    EXPECT_EQ(video,
              (Words{"-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-x264-params", "keyint=-1", "-bufsize", "-1"}));
    EXPECT_EQ(audio, (Words{"-c:a", "libopus", "-b:a:0", "96k", "-an", "-ac", "2"}));
    EXPECT_TRUE(namesAudioCodec(audio));
    EXPECT_FALSE(namesAudioCodec({"-b:a", "128k"}));
    EXPECT_EQ(videoCodecOf(video), "libvpx-vp9");
    // Without a codec among the words the answer is libx264, the codec that defaultVideoWords
    // names.
    EXPECT_EQ(videoCodecOf({"-crf", "20"}), "libx264");
}

TEST(ClientEncodeRecord, TheRecordReadsBackAndRefusesAnotherExportOrOtherOptions) {
    EncodeRecord record;
    record.exportText =
        "clip.avi0 1920x1080 at 25/1, 1000 frames, audio 1920000 samples, 48000 Hz, 16-bit, 2 channel(s)";
    record.optionsText = "nut -pix_fmt yuv420p -c:v libx264 -crf 18";
    record.chunks = planChunks(1000, 25, 1, 4, 0);
    EncodeRecord read;
    ASSERT_TRUE(parseEncodeRecord(record.text(), read)) << record.text();
    EXPECT_EQ(read.exportText, record.exportText);
    EXPECT_EQ(read.optionsText, record.optionsText);
    EXPECT_EQ(read.chunks, record.chunks);
    EXPECT_EQ(recordMismatch(read, record), "");

    EncodeRecord other = record;
    other.exportText = "clip.avi0 1920x1080 at 25/1, 999 frames, no audio";
    // rfind from position 0 only matches at the start, so this asks that the message begins with
    // the reason. The export differs here and the options differ below, one at a time, to show
    // that each is told apart.
    EXPECT_EQ(recordMismatch(read, other).rfind("another export (", 0), 0u) << recordMismatch(read, other);
    other = record;
    other.optionsText = "nut -pix_fmt yuv420p -c:v libx264 -crf 20";
    EXPECT_EQ(recordMismatch(read, other).rfind("other options (", 0), 0u);

    const std::string text = record.text();
    for (const std::string& broken :
         {std::string(""), std::string("something else\n"), text.substr(0, text.find("chunks")),
          text.substr(0, text.find("chunks")) + "chunks 0-9,11-20\n",  // a gap
          text.substr(0, text.find("chunks")) + "chunks 5-9\n"}) {     // not from 0
        EncodeRecord none;
        EXPECT_FALSE(parseEncodeRecord(broken, none)) << broken;
    }
}

// ffprobe's default writer, as the Windows ffprobe prints it (CR LF).
const char probeMp4[] =
    "[STREAM]\r\ncodec_type=video\r\ncolor_range=tv\r\ncolor_space=bt709\r\ncolor_transfer=bt709\r\n"
    "color_primaries=bt709\r\nstart_time=0.000000\r\nduration=4.000000\r\nnb_read_packets=100\r\n[/STREAM]\r\n"
    "[STREAM]\r\ncodec_type=audio\r\nstart_time=0.000000\r\nduration=4.010667\r\nnb_read_packets=189\r\n"
    "[/STREAM]\r\n";
// The first stream gives its codec_type after its times and packets, so the values cannot be
// sorted by type until the stream's end. "duration=N/A" makes the DURATION tag the source of the
// length, and the second audio stream's duration=1 must not replace the first one's 4 s.
const char probeMkv[] =
    "[STREAM]\nstart_time=0.000000\nduration=N/A\nnb_read_packets=100\ncodec_type=video\n"
    "TAG:DURATION=00:00:04.000000000\n[/STREAM]\n[STREAM]\ncodec_type=audio\nstart_time=0.000000\n"
    "duration=N/A\nTAG:DURATION=00:00:04.000000000\n[/STREAM]\n[STREAM]\ncodec_type=audio\nduration=1\n[/STREAM]\n";

TEST(ClientEncodeMediaCheck, TheFileMustHoldTheWholeExport) {
    const MediaFacts mp4 = parseProbeText(probeMp4);
    EXPECT_TRUE(mp4.hasVideo && mp4.hasAudio);
    EXPECT_EQ(mp4.videoFrames, 100);
    EXPECT_EQ(mp4.colourSpace, "bt709");
    EXPECT_DOUBLE_EQ(mp4.audioSeconds, 4.010667);
    const MediaFacts mkv = parseProbeText(probeMkv);
    EXPECT_EQ(mkv.videoFrames, 100);
    EXPECT_DOUBLE_EQ(mkv.audioSeconds, 4.0);  // the first audio stream's tag

    MediaExpect expect;
    expect.frames = 100;
    expect.rate = 25;
    expect.scale = 1;
    expect.audio = true;
    expect.audioRate = 48000;
    // 192000 samples at 48000 Hz are 4 s, as long as 100 frames at 25 a second.
    expect.audioSamples = 192000;
    EXPECT_EQ(mediaMismatch(mp4, expect), "");
    EXPECT_EQ(mediaMismatch(mkv, expect), "");

    struct Case {
        const char* name;
        void (*change)(MediaFacts&);
        const char* problem;
    };
    const Case cases[] = {
        {"a frame short", [](MediaFacts& f) { f.videoFrames = 99; }, "it holds 99 frames of the export's 100"},
        {"no video", [](MediaFacts& f) { f.hasVideo = false; }, "it holds no video stream"},
        {"no audio", [](MediaFacts& f) { f.hasAudio = false; }, "it holds no audio stream"},
        {"audio short", [](MediaFacts& f) { f.audioSeconds = 3.9; }, "its audio lasts 3.900 s, the export's 4.000 s"},
        {"audio late", [](MediaFacts& f) { f.audioStart = 0.05; }, "its audio starts at 0.050 s and its video at"},
        {"no length", [](MediaFacts& f) { f.audioSeconds = -1; }, "its audio stream gives no length"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one change at a time leads to the message.
        MediaFacts facts = mp4;
        c.change(facts);
        EXPECT_EQ(mediaMismatch(facts, expect).rfind(c.problem, 0), 0u)
            << c.name << ": " << mediaMismatch(facts, expect);
    }
    // Within one frame and the codec's padding: still the export's.
    MediaFacts close = mp4;
    // One frame lasts 1 / 25 = 0.04 s, and the second 0.04 s is the room for padding. The start of
    // 0.039 s stays just under one frame, where the 0.05 s of the case above is refused.
    close.audioSeconds = 4.0 + 0.04 + 0.04;
    close.audioStart = 0.039;
    EXPECT_EQ(mediaMismatch(close, expect), "");
    expect.audio = false;
    MediaFacts silent = mp4;
    silent.hasAudio = false;
    EXPECT_EQ(mediaMismatch(silent, expect), "");
}

TEST(ClientEncodeProgress, OneLineWithTheWorkersBusy) {
    EncodeProgress log(250, 4, false, 0);
    EXPECT_EQ(log.update(10, 4, 1000), "");  // not yet
    // 120 frames in 6 s are 20 a second; the 130 left need 6.5 s, shown as 0:07. The calls 1 s
    // after the start and 1 s after this line return nothing, so a log is not flooded.
    EXPECT_EQ(log.update(120, 3, 6000),
              "encode: frame 120 of 250, 20.0 fps, 0:06 elapsed, 0:07 left, 3 of 4 workers busy\n");
    EXPECT_EQ(log.update(121, 3, 7000), "");
    // With true the line is drawn over itself: it starts with a carriage return and has no line
    // feed. With one worker the busy count is left out.
    EncodeProgress one(100, 1, true, 0);
    // With no frame done there is no speed to work out, so the rate and the time left are missing.
    EXPECT_EQ(one.state(0, 1, 0), "encode: frame 0 of 100, 0:00 elapsed");
    const std::string line = one.update(50, 1, 1000);
    EXPECT_EQ(line, "\rencode: frame 50 of 100, 50.0 fps, 0:01 elapsed, 0:01 left");
    // The open line is ended once, so that other output starts on a line of its own; the second
    // call finds nothing open and adds no blank line.
    EXPECT_EQ(one.breakLine(), "\n");
    EXPECT_EQ(one.breakLine(), "");
}

}  // namespace
