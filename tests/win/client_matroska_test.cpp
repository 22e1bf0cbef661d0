// The client's Matroska stream end to end: the stand-in host serves the real
// plug-in, the real client pulls with --stream - into a pipe (the live
// layout) or --stream FILE.mkv (the indexed one), and readers of their own
// outside Wine read what came: ffprobe the tracks, every frame and the
// colour tags; ffmpeg every picture and sample against the client's raw
// video and WAV file of the same pull; mpv (its own Matroska reader) from a
// pipe and from a file; mkvtoolnix the tracks, every frame and the Cues. An
// encode through a pipe with no colour option comes out tagged right; the
// container follows --container and the name; the second segment of a
// split export and a stream stopped by the plug-in end as the NUT stream
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/piped_pull.h"
#include "support/serving_client.h"
#include "support/stream_probe.h"
#include "support/test_support.h"
#include "support/unix_script.h"

namespace {

using wintest::client;
using wintest::Probe;
using wintest::shellWord;
using wintest::StreamExport;

// ffprobe on a stream from its standard input: the tracks with their
// colour tags (frames decoded and counted), and every packet.
constexpr char probeColour[] =
    "ffprobe -v error -count_frames -show_entries "
    "stream=index,codec_name,pix_fmt,width,height,r_frame_rate,sample_rate,channels,nb_read_frames,color_space,"
    "color_primaries,color_transfer,color_range,chroma_location:packet=stream_index,pts,duration -of compact -";

// The colour tags ffprobe shows for a pixel format pulled at some height:
// none for BGRA, BT.601 (525 lines) below 720 lines, BT.709 from there.
struct Tags {
    const char* space;
    const char* primaries;
    const char* transfer;
    const char* range;
    const char* location;
};

struct Format {
    const char* name;
    Tags sd;              // below 720 lines, not 576
    const char* rawText;  // the stream line's picture words
};
const Format formats[] = {
    {"bgra", {"unknown", "unknown", "unknown", "unknown", "unspecified"}, "BGRA"},
    {"yuv420p", {"smpte170m", "smpte170m", "smpte170m", "tv", "left"}, "yuv420p (BT.601, limited range)"},
    {"nv12", {"smpte170m", "smpte170m", "smpte170m", "tv", "left"}, "nv12 (BT.601, limited range)"},
    {"yuv422p", {"smpte170m", "smpte170m", "smpte170m", "tv", "topleft"}, "yuv422p (BT.601, limited range)"},
};

void expectTags(const Probe& probe, const Tags& t, const std::string& what) {
    EXPECT_EQ(probe.field(0, "color_space"), t.space) << what;
    EXPECT_EQ(probe.field(0, "color_primaries"), t.primaries) << what;
    EXPECT_EQ(probe.field(0, "color_transfer"), t.transfer) << what;
    EXPECT_EQ(probe.field(0, "color_range"), t.range) << what;
    EXPECT_EQ(probe.field(0, "chroma_location"), t.location) << what;
}

// The WAV file's samples (after its 44-byte header).
std::vector<unsigned char> wavData(const std::vector<unsigned char>& wav) {
    return wav.size() < 44 ? std::vector<unsigned char>() : std::vector<unsigned char>(wav.begin() + 44, wav.end());
}

// The frames of each track in mkvinfo's summary of a file.
std::pair<int, int> mkvinfoFrames(const std::string& summary) {
    std::pair<int, int> frames{0, 0};
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        frames.first += line.find("I frame, track 1,") == 0;
        frames.second += line.find("I frame, track 2,") == 0;
    }
    return frames;
}

// The commands that read a stream saved as `name` with mpv's own reader,
// from a pipe or from the file: every picture to <name>.mpv.raw (through
// its encoding mode, raw into NUT, which ffmpeg unpacks), every sample to
// <name>.mpv.pcm (its PCM output).
std::string mpvReads(const std::string& name, bool fromPipe) {
    const std::string f = shellWord(name);
    const std::string input = fromPipe ? "cat " + f + " | mpv --no-config --really-quiet --demuxer=mkv "
                                       : "mpv --no-config --really-quiet --demuxer=mkv ";
    const std::string source = fromPipe ? " -" : " " + f;
    return input + "--no-audio -o " + f + ".mpv.nut --of=nut --ovc=rawvideo" + source +
           " > /dev/null 2>&1\n"
           "ffmpeg -nostdin -v error -y -i " +
           f + ".mpv.nut -f rawvideo " + f + ".mpv.raw\n" + input +
           "--vo=null --ao=pcm --ao-pcm-waveheader=no --ao-pcm-file=" + f + ".mpv.pcm" + source + " > /dev/null 2>&1\n";
}

// One pull of each pixel format writes the stream into the pipe, the raw
// video and the WAV file. ffprobe reads the live stream as it comes, with
// the format's colour tags and every frame; ffmpeg decodes its pictures to
// the raw video's bytes and its audio to the WAV file's; mpv, reading the
// same bytes from a pipe, shows every picture and plays every sample as
// they are; mkvinfo finds every frame of both tracks. The client names the
// stream and its colour, and for the raw video alone the encoder's tags.
TEST(ClientMatroska, ThroughAPipeInEachPixelFormatEveryReaderReadsWhatTheRawVideoAndTheWavFileHold) {
    struct Case {
        const char* name;
        int32_t width, height, rate, scale, frames;
    };
    const Case cases[] = {
        {"MkvPipePal", 64, 48, 25, 1, 10},
        {"MkvPipeNtsc", 30, 20, 30000, 1001, 15},
    };
    for (const Case& c : cases) {
        StreamExport served(c.name, "timeouton=0 random=1",
                            "--width " + std::to_string(c.width) + " --height " + std::to_string(c.height) +
                                " --rate " + std::to_string(c.rate) + " --scale " + std::to_string(c.scale) +
                                " --first 0 --last " + std::to_string(c.frames - 1));
        std::string body;
        for (const Format& f : formats) {
            const std::string n = f.name;
            body += client("pull " + served.channel() + " --pix-fmt " + n + " --stream - --video " + n + ".raw --wav " +
                               n + ".wav",
                           n) +
                    " | tee " + n + ".mkv | " + probeColour + " > " + n +
                    ".probe 2>&1\n"
                    "ffmpeg -nostdin -v error -i " +
                    n + ".mkv -map 0:v -f rawvideo " + n +
                    ".decoded\n"
                    "ffmpeg -nostdin -v error -i " +
                    n + ".mkv -map 0:a -f s16le " + n + ".pcm\n" + mpvReads(n + ".mkv", true) + "mkvinfo -s " + n +
                    ".mkv > " + n + ".mkvinfo 2>&1\n";
        }
        wintest::UnixScript script(served.host.dir(), "pulls", body);
        ASSERT_TRUE(script.wait(300000)) << c.name;
        const int64_t samples = int64_t{c.frames} * 48000 * c.scale / c.rate;
        for (const Format& f : formats) {
            const std::string n = f.name;
            const std::string what = std::string(c.name) + " " + n;
            const std::string log = wintest::readText(served.path(n + ".log"));
            EXPECT_EQ(wintest::readText(served.path(n + ".status")), "0\n") << what << "\n" << log;
            EXPECT_NE(log.find("pull: one Matroska stream into -: video " + std::to_string(c.width) + "x" +
                               std::to_string(c.height) + " " + f.rawText + " at " + std::to_string(c.rate) + "/" +
                               std::to_string(c.scale)),
                      std::string::npos)
                << what << "\n"
                << log;
            // The raw video carries no tags: for it the client names them.
            EXPECT_EQ(log.find("tag the encode with -colorspace smpte170m -color_primaries smpte170m -color_trc "
                               "smpte170m -color_range tv") != std::string::npos,
                      n != "bgra")
                << what << "\n"
                << log;

            const Probe probe(wintest::readText(served.path(n + ".probe")));
            EXPECT_EQ(probe.noise, "") << what;
            ASSERT_EQ(probe.streams.size(), 2u) << what << "\n" << probe.text.substr(0, 2000);
            EXPECT_EQ(probe.field(0, "codec_name"), "rawvideo") << what;
            EXPECT_EQ(probe.field(0, "pix_fmt"), n) << what;
            EXPECT_EQ(probe.field(0, "width"), std::to_string(c.width)) << what;
            EXPECT_EQ(probe.field(0, "height"), std::to_string(c.height)) << what;
            EXPECT_EQ(probe.field(0, "r_frame_rate"), std::to_string(c.rate) + "/" + std::to_string(c.scale)) << what;
            EXPECT_EQ(probe.field(0, "nb_read_frames"), std::to_string(c.frames)) << what;
            expectTags(probe, f.sd, what);
            EXPECT_EQ(probe.field(1, "codec_name"), "pcm_s16le") << what;
            EXPECT_EQ(probe.field(1, "sample_rate"), "48000") << what;
            EXPECT_EQ(probe.field(1, "channels"), "2") << what;
            // Each picture at its frame's time, to the microsecond.
            auto pictures = probe.packets.find(0);
            ASSERT_NE(pictures, probe.packets.end()) << what;
            ASSERT_EQ(pictures->second.size(), static_cast<size_t>(c.frames)) << what;
            for (int32_t frame = 0; frame < c.frames; ++frame) {
                const int64_t micros = (int64_t{frame} * c.scale * 2000000 / c.rate + 1) / 2;
                EXPECT_EQ(pictures->second[static_cast<size_t>(frame)].first, micros) << what << " frame " << frame;
            }

            const std::vector<unsigned char> raw = wintest::readBytes(served.path(n + ".raw"));
            const std::vector<unsigned char> sound = wavData(wintest::readBytes(served.path(n + ".wav")));
            ASSERT_FALSE(raw.empty()) << what;
            ASSERT_EQ(sound.size(), static_cast<size_t>(samples) * 4) << what;
            EXPECT_TRUE(wintest::readBytes(served.path(n + ".decoded")) == raw) << what << ": ffmpeg's pictures";
            EXPECT_TRUE(wintest::readBytes(served.path(n + ".pcm")) == sound) << what << ": ffmpeg's samples";
            const std::vector<unsigned char> shown = wintest::readBytes(served.path(n + ".mkv.mpv.raw"));
            EXPECT_EQ(shown.size(), raw.size()) << what << "\n" << script.output();
            EXPECT_TRUE(shown == raw) << what << ": mpv's pictures";
            EXPECT_TRUE(wintest::readBytes(served.path(n + ".mkv.mpv.pcm")) == sound) << what << ": mpv's samples";
            const std::string summary = wintest::readText(served.path(n + ".mkvinfo"));
            EXPECT_EQ(mkvinfoFrames(summary), std::make_pair(c.frames, c.frames)) << what << "\n" << summary;
            EXPECT_EQ(summary.find("Warning"), std::string::npos) << what << "\n" << summary;
        }
        served.expectEnd();
    }
}

// A stream saved by the client (--stream FILE.mkv), beside the raw video
// and the WAV file of the same pull: ffprobe takes its length from the
// Duration and says nothing else, ffmpeg decodes it without a word but its
// note on the channel layout, and `-ss T` lands on the raw video's frame at
// T through the Cues; mkvmerge identifies it without an error or a warning,
// mkvinfo finds a cue point for every picture; mpv reads every frame and
// sample from the file.
TEST(ClientMatroska, ASavedFileIsIndexedAndEveryReaderReadsItWhole) {
    const int32_t width = 48, height = 576, frames = 40;
    StreamExport served("MkvSaved", "timeouton=0",
                        "--width 48 --height 576 --rate 30000 --scale 1001 --first 0 --last 39");
    const int32_t picked[] = {0, frames / 2, frames - 2, frames - 1};
    std::string body =
        client("pull " + served.channel() + " --pix-fmt yuv420p --stream " + shellWord(served.path("saved.mkv")) +
                   " --video video.raw --wav audio.wav",
               "client") +
        "\n"
        "ffprobe -v warning -show_entries format=duration -of default=nw=1:nk=1 saved.mkv > duration.txt "
        "2>&1\n"
        "ffprobe -v error -show_entries stream=color_space,color_primaries,color_transfer,color_range,"
        "chroma_location -select_streams v -of compact saved.mkv > tags.txt 2>&1\n"
        "ffmpeg -nostdin -v warning -i saved.mkv -f null - > decode.txt 2>&1\n"
        "mkvmerge -J saved.mkv > identify.txt 2>&1\n"
        "mkvinfo -v -v saved.mkv > tree.txt 2>&1\n" +
        mpvReads("saved.mkv", false);
    for (int32_t frame : picked) {
        const int64_t micros = (int64_t{frame} * 1001 * 2000000 / 30000 + 1) / 2;
        char at[32];
        std::snprintf(at, sizeof at, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                      static_cast<long long>(micros % 1000000));
        const std::string tag = "seek" + std::to_string(frame);
        body += "ffmpeg -nostdin -v warning -y -ss " + std::string(at) +
                " -i saved.mkv -map 0:v -frames:v 1 -f rawvideo " + tag + ".raw > " + tag + ".txt 2>&1\n";
    }
    wintest::UnixScript script(served.host.dir(), "saved", body);
    ASSERT_TRUE(script.wait(300000));
    const std::string log = wintest::readText(served.path("client.log"));
    EXPECT_EQ(wintest::readText(served.path("client.status")), "0\n") << log;
    EXPECT_NE(log.find("pull: one Matroska stream into " + served.path("saved.mkv") +
                       ": video 48x576 yuv420p (BT.601, limited range) at 30000/1001"),
              std::string::npos)
        << log;
    // 576 lines: BT.601 with the primaries of 625 lines, in the stream and in the raw video's hint.
    EXPECT_NE(log.find("tag the encode with -colorspace smpte170m -color_primaries bt470bg -color_trc smpte170m "
                       "-color_range tv"),
              std::string::npos)
        << log;
    EXPECT_EQ(wintest::readText(served.path("tags.txt")),
              "stream|color_range=tv|color_space=smpte170m|color_transfer=smpte170m|color_primaries=bt470bg|chroma_"
              "location=left\n");
    EXPECT_EQ(wintest::readText(served.path("duration.txt")), "1.334667\n");
    const std::string note = "Guessed Channel Layout for Input Stream #0.1 : stereo\n";
    EXPECT_EQ(wintest::readText(served.path("decode.txt")), note);
    const std::vector<unsigned char> raw = wintest::readBytes(served.path("video.raw"));
    const size_t frameBytes = size_t{width} * height * 3 / 2;
    ASSERT_EQ(raw.size(), frameBytes * frames);
    for (int32_t frame : picked) {
        const std::string tag = "seek" + std::to_string(frame);
        EXPECT_EQ(wintest::readText(served.path(tag + ".txt")), note) << frame;
        const auto start = raw.begin() + static_cast<std::ptrdiff_t>(frame * frameBytes);
        EXPECT_TRUE(wintest::readBytes(served.path(tag + ".raw")) ==
                    std::vector<unsigned char>(start, start + static_cast<std::ptrdiff_t>(frameBytes)))
            << "frame " << frame;
    }
    const std::string identified = wintest::readText(served.path("identify.txt"));
    for (const char* says :
         {"\"errors\": []", "\"warnings\": []", "\"duration\": 1334667000", "\"codec_id\": \"V_UNCOMPRESSED\"",
          "\"color_primaries\": 5", "\"codec_id\": \"A_PCM/INT/LIT\""}) {
        EXPECT_NE(identified.find(says), std::string::npos) << says << "\n" << identified;
    }
    const std::string tree = wintest::readText(served.path("tree.txt"));
    size_t points = 0;
    for (size_t at = tree.find("Cue point"); at != std::string::npos; at = tree.find("Cue point", at + 1)) ++points;
    EXPECT_EQ(points, static_cast<size_t>(frames));
    EXPECT_TRUE(wintest::readBytes(served.path("saved.mkv.mpv.raw")) == raw) << "mpv's pictures";
    EXPECT_TRUE(wintest::readBytes(served.path("saved.mkv.mpv.pcm")) ==
                wavData(wintest::readBytes(served.path("audio.wav"))))
        << "mpv's samples";
    served.expectEnd();
}

// The point of the colour: `pull --pix-fmt yuv420p --stream - | ffmpeg -i -
// -c:v libx264 -c:a aac out.mp4` with no colour option gives an MP4 tagged
// as the client converted it: BT.709 at 1920x1080, BT.601 with the
// primaries of 625 lines at 720x576 and of 525 lines at 720x480; and the
// client prints no tags to add.
TEST(ClientMatroska, AnEncodeThroughAPipeIsTaggedRightWithoutAColourOption) {
    struct Case {
        const char* name;
        int32_t width, height, rate, scale;
        const char* tags;
    };
    const Case cases[] = {
        {"MkvEncodeHd", 1920, 1080, 25, 1,
         "color_range=tv|color_space=bt709|color_transfer=bt709|color_primaries=bt709|chroma_location=left"},
        {"MkvEncodePal", 720, 576, 25, 1,
         "color_range=tv|color_space=smpte170m|color_transfer=smpte170m|color_primaries=bt470bg|chroma_location=left"},
        {"MkvEncodeNtsc", 720, 480, 30000, 1001,
         "color_range=tv|color_space=smpte170m|color_transfer=smpte170m|color_primaries=smpte170m|chroma_location="
         "left"},
    };
    for (const Case& c : cases) {
        StreamExport served(c.name, "timeouton=0",
                            "--width " + std::to_string(c.width) + " --height " + std::to_string(c.height) +
                                " --rate " + std::to_string(c.rate) + " --scale " + std::to_string(c.scale) +
                                " --first 0 --last 4");
        wintest::UnixScript script(
            served.host.dir(), "encode",
            client("pull " + served.channel() + " --pix-fmt yuv420p --stream -", "client") +
                " | ffmpeg -nostdin -v error -y -i - -c:v libx264 -preset ultrafast -c:a aac out.mp4\n"
                "ffprobe -v error -count_frames -select_streams v -show_entries stream=codec_name,width,height,"
                "nb_read_frames,color_range,color_space,color_transfer,color_primaries,chroma_location -of compact "
                "out.mp4\n");
        ASSERT_TRUE(script.wait(300000)) << c.name;
        const std::string log = wintest::readText(served.path("client.log"));
        EXPECT_EQ(wintest::readText(served.path("client.status")), "0\n") << c.name << "\n" << log;
        EXPECT_EQ(log.find("tag the encode"), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(script.output(), "stream|codec_name=h264|width=" + std::to_string(c.width) +
                                       "|height=" + std::to_string(c.height) + "|" + c.tags + "|nb_read_frames=5\n")
            << c.name;
        served.expectEnd();
    }
}

// Matroska unless the stream is named .nut or --container says otherwise,
// to a pipe and to a file: the stream's first bytes (EBML's header or the
// NUT file id string) and the client's line say which.
TEST(ClientMatroska, TheContainerFollowsTheOptionAndTheName) {
    StreamExport served("MkvWhich", "timeouton=0 random=1", "--width 16 --height 8 --first 0 --last 2");
    const std::string ebml = "\x1A\x45\xDF\xA3";
    const std::string nut = "nut/multimedia container";
    struct Case {
        const char* output;  // after --stream
        const char* more;
        bool matroska;
    };
    const Case cases[] = {
        {"-", "", true},
        {"-", "--container nut", false},
        {"-", "--container mkv", true},
        {"which.mkv", "", true},
        {"which.nut", "", false},
        {"WHICH.NUT", "", false},
        {"which.stream", "", true},
        {"which.nut", "--container mkv", true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.output) + " " + c.more;
        const bool toPipe = std::string(c.output) == "-";
        const std::string file = served.path(std::string("case") + std::to_string(&c - cases) + "-" + c.output);
        const std::string output = toPipe ? std::string("-") : wintest::quote(file);
        wintest::PipedPull pull("pull " + served.channel() + " --stream " + output + " " + c.more + " -y",
                                served.host.dir());
        ASSERT_TRUE(pull.ended) << what;
        EXPECT_EQ(pull.exitCode, 0) << what << "\n" << pull.errors;
        const std::vector<unsigned char> bytes = toPipe ? pull.video : wintest::readBytes(file);
        const std::string start(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), nut.size()));
        EXPECT_EQ(start.compare(0, c.matroska ? ebml.size() : nut.size(), c.matroska ? ebml : nut), 0) << what;
        EXPECT_NE(pull.errors.find(std::string("pull: one ") + (c.matroska ? "Matroska" : "NUT") + " stream into"),
                  std::string::npos)
            << what << "\n"
            << pull.errors;
    }
    served.expectEnd();
}

// The second segment of a split export is a stream of its own from 0, as
// with NUT. Its client starts first: the first segment is pulled only once
// that client's info request waits in the second channel's block, and
// ended with "Stop serving" once pulled.
TEST(ClientMatroska, EachSegmentOfASplitExportIsAStreamOfItsOwn) {
    StreamExport served("MkvSplit", "timeouton=0 splitsource=1 split=1",
                        "--width 64 --height 48 --rate 5 --scale 1 --first 0 --last 9");
    wintest::UnixScript second(served.host.dir(), "pull1",
                               client("pull " + served.channel(1) +
                                          " --pix-fmt nv12 --stream - --connect-timeout 120000 --reply-timeout 120000",
                                      "second") +
                                   " | " + probeColour + " > probe1.txt 2>&1\n");
    wintest::ChannelClient secondChannel;
    ASSERT_TRUE(secondChannel.connect(served.channel(1), 60000));
    ASSERT_TRUE(secondChannel.waitPendingRequest(requestStreamInfo, 60000))
        << wintest::readText(served.path("second.log"));
    wintest::UnixScript first(served.host.dir(), "pull0",
                              client("pull " + served.channel(0) + " --pix-fmt nv12 --stream -", "first") + " | " +
                                  probeColour + " > probe0.txt 2>&1\n");
    ASSERT_TRUE(first.wait(180000));
    served.stop();
    ASSERT_TRUE(second.wait(180000));
    for (int segment : {0, 1}) {
        const std::string tag = segment == 0 ? "first" : "second";
        EXPECT_EQ(wintest::readText(served.path(tag + ".status")), "0\n")
            << wintest::readText(served.path(tag + ".log"));
        const Probe probe(wintest::readText(served.path("probe" + std::to_string(segment) + ".txt")));
        EXPECT_EQ(probe.noise, "") << tag;
        EXPECT_EQ(probe.field(0, "pix_fmt"), "nv12") << tag;
        EXPECT_EQ(probe.field(0, "nb_read_frames"), "5") << tag;
        expectTags(probe, formats[2].sd, tag);
        auto pictures = probe.packets.find(0);
        ASSERT_NE(pictures, probe.packets.end()) << tag;
        ASSERT_EQ(pictures->second.size(), 5u) << tag;
        for (size_t n = 0; n < 5; ++n) EXPECT_EQ(pictures->second[n].first, static_cast<int64_t>(n) * 200000) << tag;
        auto sound = probe.packets.find(1);
        ASSERT_NE(sound, probe.packets.end()) << tag;
        ASSERT_EQ(sound->second.size(), 5u) << tag;  // a frame's 9600 samples in one block
        EXPECT_EQ(sound->second[0].first, 0) << tag;
    }
    served.expectEnd();
}

// "Stop serving" while the host renders frame 20: the client exits 3 and
// the live stream ends after the last frame that came whole, which every
// reader reads to its end.
TEST(ClientMatroska, WhenThePluginStopsTheStreamEndsAfterTheLastWholeFrame) {
    StreamExport served("MkvStopped", "timeouton=0", "--width 64 --height 48 --first 0 --last 999 --pause-at video:20",
                        true);
    wintest::UnixScript script(served.host.dir(), "pull",
                               client("pull " + served.channel() + " --stream - --video video.raw", "client") +
                                   " | tee stream.mkv | " + probeColour + " > probe.txt 2>&1\n" +
                                   mpvReads("stream.mkv", true) + "mkvinfo -s stream.mkv > mkvinfo.txt 2>&1\n");
    ASSERT_TRUE(served.waitForOutput("host paused at video 20")) << served.host.process().output();
    ASSERT_TRUE(served.host.clickStop());
    served.host.process().writeInput("\n");  // the host renders frame 20; the click is handled after it
    ASSERT_TRUE(script.wait(180000));
    const std::string log = wintest::readText(served.path("client.log"));
    EXPECT_EQ(wintest::readText(served.path("client.status")), "3\n") << log;
    EXPECT_NE(log.find("is GONE"), std::string::npos) << log;
    const Probe probe(wintest::readText(served.path("probe.txt")));
    EXPECT_EQ(probe.noise, "");
    const std::string counted = probe.field(0, "nb_read_frames");
    const int64_t frames = std::atoll(counted.c_str());
    EXPECT_GE(frames, 20);
    EXPECT_EQ(probe.field(1, "nb_read_frames"), counted);
    const size_t rendered = served.host.videoCalls().size();
    EXPECT_TRUE(rendered == static_cast<size_t>(frames) || rendered == static_cast<size_t>(frames) + 1)
        << rendered << " rendered, " << frames << " in the stream";
    // The raw video holds every picture that came, the cut frame's too.
    std::vector<unsigned char> raw = wintest::readBytes(served.path("video.raw"));
    const size_t whole = static_cast<size_t>(frames) * 64 * 48 * 4;
    ASSERT_GE(raw.size(), whole);
    raw.resize(whole);
    EXPECT_TRUE(wintest::readBytes(served.path("stream.mkv.mpv.raw")) == raw) << "mpv's pictures";
    EXPECT_EQ(wintest::readBytes(served.path("stream.mkv.mpv.pcm")).size(), static_cast<size_t>(frames) * 1920 * 4);
    const std::string summary = wintest::readText(served.path("mkvinfo.txt"));
    EXPECT_EQ(mkvinfoFrames(summary), std::make_pair(static_cast<int>(frames), static_cast<int>(frames))) << summary;
    served.expectEnd(false);
}

}  // namespace
