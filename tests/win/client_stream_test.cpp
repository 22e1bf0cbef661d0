// The client's NUT stream end to end: the stand-in host serves the real
// plug-in, the real client pulls with --stream - --container nut into a
// pipe (or --stream FILE.nut), and
// ffprobe and ffmpeg, readers of their own outside Wine, read what came:
// the tracks and their formats, every frame with its timestamp, the pictures
// against the client's raw video of the same pull, the audio against its WAV
// file; the second segment of a split export, an export with WAV saving on,
// the plug-in stopping in the middle, and the stream passed on over TCP on
// the loopback address.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/serving_client.h"
#include "support/stream_probe.h"
#include "support/test_support.h"
#include "support/unix_script.h"

namespace {

using wintest::client;
using wintest::Probe;
using wintest::probeFromPipe;
using wintest::shellWord;
using wintest::StreamExport;
using wintest::unixPath;

struct Format {
    int32_t width, height, rate, scale, frames, audioRate, channels, bits;
    int64_t samples() const { return int64_t{frames} * audioRate * scale / rate; }
    std::string hostOptions() const {
        return "--width " + std::to_string(width) + " --height " + std::to_string(height) + " --rate " +
               std::to_string(rate) + " --scale " + std::to_string(scale) + " --first 0 --last " +
               std::to_string(frames - 1) + " --audio-rate " + std::to_string(audioRate) + " --channels " +
               std::to_string(channels) + " --bits " + std::to_string(bits);
    }
};

// An export's format, named for the messages of a table of cases.
struct NamedFormat {
    const char* name;
    Format format;
};

// Seconds of `ticks` in ffprobe's time base "num/den".
double seconds(int64_t ticks, const std::string& timeBase) {
    const size_t slash = timeBase.find('/');
    if (slash == std::string::npos) return -1;
    return static_cast<double>(ticks) * std::atof(timeBase.c_str()) / std::atof(timeBase.c_str() + slash + 1);
}

// The tracks as ffprobe saw them: codec, size, pixel format, rate, audio
// format, frames decoded, timestamps without gaps, and durations. A stream
// as the client writes it counts the picture's time in frames and the
// audio's in samples; one passed on by ffmpeg may count in other units.
void expectTracks(const Probe& probe, const Format& f, bool audio, const std::string& name, bool fromClient = true,
                  const std::string& pixFmt = "bgra") {
    EXPECT_EQ(probe.noise, "") << name;
    ASSERT_EQ(probe.streams.size(), audio ? 2u : 1u) << name << "\n" << probe.text.substr(0, 2000);
    EXPECT_EQ(probe.field(0, "codec_name"), "rawvideo") << name;
    EXPECT_EQ(probe.field(0, "pix_fmt"), pixFmt) << name;
    EXPECT_EQ(probe.field(0, "width"), std::to_string(f.width)) << name;
    EXPECT_EQ(probe.field(0, "height"), std::to_string(f.height)) << name;
    EXPECT_EQ(probe.field(0, "r_frame_rate"), std::to_string(f.rate) + "/" + std::to_string(f.scale)) << name;
    EXPECT_EQ(probe.field(0, "nb_read_frames"), std::to_string(f.frames)) << name;
    int64_t videoTicks = 0;
    EXPECT_TRUE(probe.contiguous(0, videoTicks)) << name;
    const double videoSeconds = static_cast<double>(f.frames) * f.scale / f.rate;
    EXPECT_NEAR(seconds(videoTicks, probe.field(0, "time_base")), videoSeconds, 1e-6) << name;
    if (fromClient) {
        EXPECT_EQ(videoTicks, f.frames) << name;  // one tick of scale/rate a frame
    }
    if (!audio) return;
    EXPECT_EQ(probe.field(1, "codec_name"), f.bits == 8 ? "pcm_u8" : "pcm_s16le") << name;
    EXPECT_EQ(probe.field(1, "sample_rate"), std::to_string(f.audioRate)) << name;
    EXPECT_EQ(probe.field(1, "channels"), std::to_string(f.channels)) << name;
    int64_t audioTicks = 0;
    EXPECT_TRUE(probe.contiguous(1, audioTicks)) << name;
    const double audioSeconds = seconds(audioTicks, probe.field(1, "time_base"));
    EXPECT_NEAR(audioSeconds, static_cast<double>(f.samples()) / f.audioRate, 1e-6) << name;
    if (fromClient) {
        EXPECT_EQ(audioTicks, f.samples()) << name;  // one tick a sample
    }
    // The tracks' lengths agree to within one frame.
    EXPECT_NEAR(audioSeconds, videoSeconds, static_cast<double>(f.scale) / f.rate) << name;
}

// The frame lines of an ffmpeg framemd5 report (its comment lines left out).
std::vector<std::string> frameLines(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// A stream saved to a file, read by ffprobe and ffmpeg at level warning:
// ffprobe prints the duration the stream's index gives and nothing else;
// ffmpeg decoding it prints nothing but its note on the audio track's
// channel layout (which it makes for any input without one, a plain WAV file
// too: the format has no field for it); and `ffmpeg -ss T` lands on the
// picture the raw video holds at T, for the first, a middle, the second
// last and the last frame.
void expectSavedStreamSeeks(const StreamExport& served, const std::string& stream, const std::string& raw,
                            const Format& f, int32_t frames, bool audio, const std::string& name) {
    const int64_t frameBytes = int64_t{f.width} * f.height * 4;
    std::string body = "ffprobe -v warning -show_entries format=duration -of default=nw=1:nk=1 " + stream +
                       " > probe-duration.txt 2>&1\n"
                       "ffmpeg -nostdin -v warning -i " +
                       stream + " -f null - > decode.txt 2>&1\n";
    const int32_t picked[] = {0, frames / 2, frames - 2, frames - 1};
    for (int32_t frame : picked) {
        // The frame's start in microseconds, rounded up: no earlier frame starts there.
        const int64_t micros = (int64_t{frame} * f.scale * 1000000 + f.rate - 1) / f.rate;
        char at[32];
        std::snprintf(at, sizeof at, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                      static_cast<long long>(micros % 1000000));
        const std::string tag = "seek" + std::to_string(frame);
        body += "ffmpeg -nostdin -v warning -y -ss " + std::string(at) + " -i " + stream +
                " -map 0:v -frames:v 1 -f rawvideo " + tag + ".bgra > " + tag + ".txt 2>&1\n";
    }
    wintest::UnixScript script(served.host.dir(), "seeks", body);
    ASSERT_TRUE(script.wait(180000)) << name;
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.6f\n", static_cast<double>(frames) * f.scale / f.rate);
    EXPECT_EQ(wintest::readText(served.path("probe-duration.txt")), duration) << name;
    const std::string note = audio ? std::string("Guessed Channel Layout for Input Stream #0.1 : ") +
                                         (f.channels == 2 ? "stereo" : "mono") + "\n"
                                   : "";
    EXPECT_EQ(wintest::readText(served.path("decode.txt")), note) << name;
    const std::vector<unsigned char> video = wintest::readBytes(served.path(raw));
    ASSERT_GE(video.size(), static_cast<size_t>(frames * frameBytes)) << name;
    for (int32_t frame : picked) {
        const std::string tag = "seek" + std::to_string(frame);
        EXPECT_EQ(wintest::readText(served.path(tag + ".txt")), note) << name << " frame " << frame;
        const std::vector<unsigned char> picture = wintest::readBytes(served.path(tag + ".bgra"));
        const auto start = video.begin() + frame * frameBytes;
        EXPECT_TRUE(picture == std::vector<unsigned char>(start, start + frameBytes)) << name << " frame " << frame;
    }
}

// One pull writes the stream into the pipe, the raw video and the WAV file;
// the stream's pictures hash as the raw video's do, its decoded audio is the
// WAV file's data byte for byte.
TEST(ClientStream, ThroughAPipeWithBothTracksAsTheRawVideoAndTheWavFileHoldThem) {
    const NamedFormat cases[] = {
        {"StreamPal", {64, 48, 25, 1, 10, 48000, 2, 16}},
        {"StreamNtsc", {30, 20, 30000, 1001, 15, 48000, 2, 16}},
        {"StreamMono8", {16, 8, 25, 1, 10, 22050, 1, 8}},
    };
    for (const NamedFormat& c : cases) {
        const Format& f = c.format;
        StreamExport served(c.name, "timeouton=0", f.hostOptions());
        const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
        const std::string rate = std::to_string(f.rate) + "/" + std::to_string(f.scale);
        wintest::UnixScript script(
            served.host.dir(), "pull",
            client("pull " + served.channel() + " --stream - --container nut --video " +
                       shellWord(served.path("video.bgra")) + " --wav " + shellWord(served.path("audio.wav")),
                   "client") +
                " | tee stream.nut | " + probeFromPipe + " > probe.txt 2>&1\n" +
                "ffmpeg -v error -i stream.nut -map 0:v -f framemd5 stream.md5\n"
                "ffmpeg -v error -f rawvideo -pix_fmt bgra -s " +
                size + " -r " + rate +
                " -i video.bgra -f framemd5 raw.md5\n"
                "ffmpeg -v error -i stream.nut -map 0:a -f " +
                (f.bits == 8 ? "u8" : "s16le") + " audio.pcm\n");
        ASSERT_TRUE(script.wait(180000)) << c.name;
        EXPECT_EQ(script.exitCode(), 0) << c.name << "\n" << script.output();
        EXPECT_EQ(wintest::readText(served.path("client.status")), "0\n")
            << c.name << "\n"
            << wintest::readText(served.path("client.log"));
        expectTracks(Probe(wintest::readText(served.path("probe.txt"))), f, true, c.name);

        const std::vector<std::string> fromStream = frameLines(wintest::readText(served.path("stream.md5")));
        EXPECT_EQ(fromStream.size(), static_cast<size_t>(f.frames)) << c.name;
        EXPECT_EQ(fromStream, frameLines(wintest::readText(served.path("raw.md5")))) << c.name;
        const std::vector<unsigned char> wav = wintest::readBytes(served.path("audio.wav"));
        const std::vector<unsigned char> decoded = wintest::readBytes(served.path("audio.pcm"));
        ASSERT_EQ(wav.size(), 44 + static_cast<size_t>(f.samples()) * f.channels * f.bits / 8) << c.name;
        EXPECT_TRUE(decoded == std::vector<unsigned char>(wav.begin() + 44, wav.end())) << c.name;
        served.expectEnd();
    }
}

// A stream saved to a file by the client (--stream FILE), beside the raw
// video of the same pull: read and seeked at once through its index.
TEST(ClientStream, ASavedStreamIsReadWithoutAWordAndSeeksToTheRawVideosFrames) {
    const NamedFormat cases[] = {
        {"SavedPal", {64, 48, 25, 1, 40, 48000, 2, 16}},
        {"SavedNtscMono", {30, 20, 30000, 1001, 31, 44100, 1, 8}},
    };
    for (const NamedFormat& c : cases) {
        const Format& f = c.format;
        StreamExport served(c.name, "timeouton=0", f.hostOptions());
        wintest::UnixScript pull(
            served.host.dir(), "pull",
            client("pull " + served.channel() + " --stream " + shellWord(served.path("saved.nut")) + " --video " +
                       shellWord(served.path("video.bgra")),
                   "client"));
        ASSERT_TRUE(pull.wait(180000)) << c.name;
        EXPECT_EQ(wintest::readText(served.path("client.status")), "0\n")
            << c.name << "\n"
            << wintest::readText(served.path("client.log"));
        expectSavedStreamSeeks(served, "saved.nut", "video.bgra", f, f.frames, true, c.name);
        served.expectEnd();
    }
}

// The second segment of a split export is a stream of its own from 0. Its
// client starts first: the first segment is pulled only once that client's
// info request waits in the second channel's block, and ended with "Stop
// serving" once pulled.
TEST(ClientStream, EachSegmentOfASplitExportIsAStreamOfItsOwn) {
    const Format half{64, 48, 5, 1, 5, 48000, 2, 16};  // each segment: 5 frames of 9600 samples
    StreamExport served("StreamSplit", "timeouton=0 splitsource=1 split=1",
                        "--width 64 --height 48 --rate 5 --scale 1 --first 0 --last 9");
    wintest::UnixScript second(served.host.dir(), "pull1",
                               client("pull " + served.channel(1) +
                                          " --stream - --container nut --connect-timeout 120000 --reply-timeout 120000",
                                      "second") +
                                   " | " + probeFromPipe + " > probe1.txt 2>&1\n");
    wintest::ChannelClient secondChannel;
    ASSERT_TRUE(secondChannel.connect(served.channel(1), 60000));
    ASSERT_TRUE(secondChannel.waitPendingRequest(requestStreamInfo, 60000))
        << wintest::readText(served.path("second.log"));
    wintest::UnixScript first(served.host.dir(), "pull0",
                              client("pull " + served.channel(0) + " --stream - --container nut", "first") + " | " +
                                  probeFromPipe + " > probe0.txt 2>&1\n");
    ASSERT_TRUE(first.wait(180000));
    served.stop();  // the first segment ends; the second answers the waiting request
    ASSERT_TRUE(second.wait(180000));
    for (int segment : {0, 1}) {
        const std::string tag = segment == 0 ? "first" : "second";
        EXPECT_EQ(wintest::readText(served.path(tag + ".status")), "0\n")
            << wintest::readText(served.path(tag + ".log"));
        const Probe probe(wintest::readText(served.path("probe" + std::to_string(segment) + ".txt")));
        expectTracks(probe, half, true, "segment " + std::to_string(segment));
        // 9600 samples a frame travel in frames of at most 4096.
        auto audio = probe.packets.find(1);
        ASSERT_NE(audio, probe.packets.end());
        EXPECT_EQ(audio->second.size(), 15u);
    }
    served.expectEnd();
}

// With WAV saving on the channel announces no audio: the stream holds the
// video alone.
TEST(ClientStream, WithWavSavingOnTheStreamHoldsVideoOnly) {
    const Format f{32, 16, 25, 1, 10, 48000, 2, 16};
    StreamExport served(
        "StreamWavSaving",
        "timeouton=0 wav=1 wavpath=" + wintest::quote(wintest::scratchDir("StreamWavSavingFile") + "\\saved.wav"),
        f.hostOptions());
    wintest::UnixScript script(served.host.dir(), "pull",
                               client("pull " + served.channel() + " --stream - --container nut", "client") + " | " +
                                   probeFromPipe + " > probe.txt 2>&1\n");
    ASSERT_TRUE(script.wait(180000));
    const std::string log = wintest::readText(served.path("client.log"));
    EXPECT_EQ(wintest::readText(served.path("client.status")), "0\n") << log;
    EXPECT_NE(log.find("no audio (the channel announces none)"), std::string::npos) << log;
    expectTracks(Probe(wintest::readText(served.path("probe.txt"))), f, false, "wav saving");
    served.expectEnd();
}

// "Stop serving" while the host renders frame 20: the client exits 3 and
// the stream ends cleanly after the last frame that came whole, with the
// index of what it holds: saved, it is read and seeked like any other.
TEST(ClientStream, WhenThePluginStopsTheStreamEndsAfterTheLastWholeFrame) {
    StreamExport served("StreamStopped", "timeouton=0",
                        "--width 64 --height 48 --first 0 --last 999 --pause-at video:20", true);
    wintest::UnixScript script(served.host.dir(), "pull",
                               client("pull " + served.channel() + " --stream - --container nut --video " +
                                          shellWord(served.path("video.bgra")),
                                      "client") +
                                   " | tee stream.nut | " + probeFromPipe + " > probe.txt 2>&1\n");
    ASSERT_TRUE(served.waitForOutput("host paused at video 20")) << served.host.process().output();
    ASSERT_TRUE(served.host.clickStop());
    served.host.process().writeInput("\n");  // the host renders frame 20; the click is handled after it
    ASSERT_TRUE(script.wait(180000));
    const std::string log = wintest::readText(served.path("client.log"));
    EXPECT_EQ(wintest::readText(served.path("client.status")), "3\n") << log;
    EXPECT_NE(log.find("is GONE"), std::string::npos) << log;

    const Probe probe(wintest::readText(served.path("probe.txt")));
    EXPECT_EQ(probe.noise, "");
    int64_t frames = 0, samples = 0;
    EXPECT_TRUE(probe.contiguous(0, frames));
    EXPECT_TRUE(probe.contiguous(1, samples));
    // Frames 0 to 19 at least (frame 20 too when its audio came before the
    // stop), each with all its audio; the plug-in rendered no frame more.
    EXPECT_GE(frames, 20);
    EXPECT_EQ(samples, frames * 1920);
    EXPECT_EQ(probe.field(0, "nb_read_frames"), std::to_string(frames));
    const size_t rendered = served.host.videoCalls().size();
    EXPECT_TRUE(rendered == static_cast<size_t>(frames) || rendered == static_cast<size_t>(frames) + 1)
        << rendered << " rendered, " << frames << " in the stream";
    expectSavedStreamSeeks(served, "stream.nut", "video.bgra", Format{64, 48, 25, 1, 1000, 48000, 2, 16},
                           static_cast<int32_t>(frames), true, "stopped");
    served.expectEnd(false);
}

// Past one machine: the stream goes through ffmpeg onto TCP, and an ffmpeg
// listening on the loopback address receives both tracks whole, in NUT and
// in Matroska (whose colour tags ffmpeg passes on). The listener is up
// before the sender starts (its port is seen in LISTEN); a port that is
// taken is left for the next one.
TEST(ClientStream, OverTcpOnTheLoopbackAddress) {
    struct Case {
        const char* name;
        const char* pull;    // after the channel
        const char* format;  // ffmpeg's, on both ends
        const char* pixFmt;
        const char* colourSpace;
    };
    const Case cases[] = {
        {"StreamTcp", "--stream - --container nut", "nut", "bgra", "unknown"},
        {"StreamTcpMatroska", "--stream - --pix-fmt yuv420p", "matroska", "yuv420p", "smpte170m"},
    };
    const Format f{64, 48, 25, 1, 10, 48000, 2, 16};
    for (const Case& c : cases) {
        StreamExport served(c.name, "timeouton=0", f.hostOptions());
        const std::string format = c.format;
        const std::string listen =
            "for try in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do\n"
            "  port=$(( 20000 + ($$ * 37 + try * 1031) % 40000 ))\n"
            "  ffmpeg -v error -y -i \"tcp://127.0.0.1:$port?listen\" -c copy -f " +
            format +
            " arrived > listener.log 2>&1 &\n"
            "  listener=$!\n"
            "  entry=$(printf '0100007F:%04X 00000000:0000 0A' $port)\n"
            "  n=0\n"
            "  while [ $n -lt 1200 ] && kill -0 $listener 2>/dev/null && ! grep -q \"$entry\" /proc/net/tcp; do\n"
            "    sleep 0.05; n=$((n + 1))\n"
            "  done\n"
            "  if kill -0 $listener 2>/dev/null && grep -q \"$entry\" /proc/net/tcp; then break; fi\n"
            "  kill $listener 2>/dev/null; wait $listener\n"
            "done\n"
            "echo \"listening on $port\"\n";
        wintest::UnixScript script(served.host.dir(), "pull",
                                   listen + client("pull " + served.channel() + " " + c.pull, "client") +
                                       " | ffmpeg -v error -i - -c copy -f " + format +
                                       " \"tcp://127.0.0.1:$port\"\n"
                                       "wait $listener\necho \"listener ended $?\"\n"
                                       "cat arrived | " +
                                       probeFromPipe +
                                       " > probe.txt 2>&1\n"
                                       "ffprobe -v error -select_streams v -show_entries stream=color_space -of "
                                       "default=nw=1:nk=1 arrived > colour.txt 2>&1\n");
        ASSERT_TRUE(script.wait(240000)) << c.name;
        const std::string output = script.output();
        EXPECT_NE(output.find("listener ended 0"), std::string::npos)
            << c.name << "\n"
            << output << wintest::readText(served.path("listener.log"));
        EXPECT_EQ(wintest::readText(served.path("client.status")), "0\n")
            << c.name << "\n"
            << wintest::readText(served.path("client.log"));
        expectTracks(Probe(wintest::readText(served.path("probe.txt"))), f, true, std::string("over tcp, ") + c.name,
                     false, c.pixFmt);
        EXPECT_EQ(wintest::readText(served.path("colour.txt")), std::string(c.colourSpace) + "\n") << c.name;
        served.expectEnd();
    }
}

}  // namespace
