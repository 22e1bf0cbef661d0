// encode NAME OUTPUT end to end: the stand-in host serves the real plug-in,
// the real client starts the real Windows ffmpeg.exe (scripts/windows-ffmpeg)
// itself, and the Linux ffprobe and ffmpeg, readers of their own outside
// Wine, read the finished file: its streams, frame count, colour tags and
// audio; with several workers the joined file frame-exact, and a lossless
// encode decoded to exactly the pictures the client converts from the
// served frames; random access off refused (or auto on one worker); an
// encoder failing in one chunk; Ctrl-C and --resume; OUTPUT kept without -y.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/launched_client.h"
#include "support/serving_client.h"
#include "support/stream_probe.h"
#include "support/test_support.h"
#include "support/unix_script.h"

namespace {

using wintest::ClientRun;
using wintest::quote;
using wintest::runClient;
using wintest::shellWord;
using wintest::StreamExport;
using wintest::unixPath;

// The folder of the Windows ffmpeg.exe, as Wine names it (Z: is the root).
std::string windowsFfmpeg() {
    std::string dir = TARNELLO_FFMPEG_DIR;
    for (char& c : dir) {
        if (c == '/') c = '\\';
    }
    return "Z:" + dir + "\\ffmpeg.exe";
}

std::string ffmpegOption() { return "--ffmpeg " + quote(windowsFfmpeg()); }

// x264 at its quickest, for the tests' few small frames.
const char fastX264[] = "-- -c:v libx264 -preset ultrafast -crf 23";

// What the Linux ffprobe says of a file's streams: one map a stream.
struct FileProbe {
    std::vector<std::map<std::string, std::string>> streams;
    std::string text;
    const std::map<std::string, std::string>* stream(const std::string& type) const {
        for (const auto& s : streams) {
            auto found = s.find("codec_type");
            if (found != s.end() && found->second == type) return &s;
        }
        return nullptr;
    }
    std::string video(const std::string& key) const {
        const auto* s = stream("video");
        if (s == nullptr || s->count(key) == 0) return "";
        return s->at(key);
    }
    std::string audio(const std::string& key) const {
        const auto* s = stream("audio");
        if (s == nullptr || s->count(key) == 0) return "";
        return s->at(key);
    }
};

FileProbe probeFile(const std::string& dir, const std::string& tag, const std::string& file) {
    wintest::UnixScript script(
        dir, tag,
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,width,height,pix_fmt,color_space,color_transfer,color_primaries,color_range,"
        "chroma_location,nb_read_frames,start_time,duration,sample_rate:stream_tags=DURATION -of default " +
            shellWord(unixPath(file)));
    FileProbe probe;
    EXPECT_TRUE(script.wait(120000));
    probe.text = script.output();
    std::istringstream lines(probe.text);
    for (std::string line; std::getline(lines, line);) {
        if (line == "[STREAM]") probe.streams.emplace_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos || probe.streams.empty()) continue;
        probe.streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return probe;
}

double seconds(const std::string& text) {
    if (text.find(':') == std::string::npos) return std::atof(text.c_str());
    int h = 0, m = 0;
    double s = 0;
    std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

// An export with random access as asked, 25 fps, 48 kHz stereo.
struct Encoded {
    Encoded(const std::string& name, int width, int height, int frames, bool randomAccess,
            const std::string& hostOptions = "", bool pipeInput = false)
        : exported(name, std::string("timeouton=0 random=") + (randomAccess ? "1" : "0"),
                   "--width " + std::to_string(width) + " --height " + std::to_string(height) + " --first 0 --last " +
                       std::to_string(frames - 1) + " " + hostOptions,
                   pipeInput),
          frames(frames) {
        wintest::ChannelClient ready;
        EXPECT_TRUE(ready.connect(exported.channel())) << exported.host.process().output();
    }
    ClientRun encode(const std::string& output, const std::string& more) {
        return runClient("encode " + exported.channel() + " " + quote(path(output)) + " " + ffmpegOption() + " " + more,
                         300000);
    }
    std::string path(const std::string& file) const { return exported.path(file); }
    StreamExport exported;
    int frames;
};

TEST(ClientEncode, TheDefaultsGiveAFileTaggedForItsSize) {
    struct Case {
        const char* name;
        int width, height;
        const char* file;
        const char* codecs;  // after "--", or "" for the defaults
        const char* videoCodec;
        const char* audioCodec;
        const char* space;  // colour_space and transfer
        const char* primaries;
    };
    const Case cases[] = {
        {"MP4 at 1280x720, the default codecs", 1280, 720, "hd clip.mp4", "", "h264", "aac", "bt709", "bt709"},
        {"MKV at 720x576, the default codecs", 720, 576, "sd clip.mkv", "", "h264", "flac", "smpte170m", "bt470bg"},
        {"MOV at 720x576, x264 ultrafast", 720, 576, "sd clip.mov", fastX264, "h264", "aac", "smpte170m", "bt470bg"},
        {"MKV with VP9 and Opus", 320, 240, "vp9.mkv", "-- -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a flac",
         "vp9", "flac", "smpte170m", "smpte170m"},
    };
    for (const Case& c : cases) {
        Encoded e(std::string("EncDefaults") + std::to_string(&c - cases), c.width, c.height, 5, false);
        ClientRun r = e.encode(c.file, c.codecs);
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find("encode: done"), std::string::npos) << r.output;
        EXPECT_FALSE(wintest::fileExists(e.path(std::string(c.file) + ".part"))) << c.name;
        const FileProbe p = probeFile(e.exported.host.dir(), "probe", e.path(c.file));
        EXPECT_EQ(p.video("nb_read_frames"), "5") << c.name << "\n" << p.text;
        EXPECT_EQ(p.video("codec_name"), c.videoCodec) << c.name;
        EXPECT_EQ(p.video("width"), std::to_string(c.width)) << c.name;
        EXPECT_EQ(p.video("pix_fmt"), "yuv420p") << c.name;
        EXPECT_EQ(p.video("color_space"), c.space) << c.name << "\n" << p.text;
        EXPECT_EQ(p.video("color_primaries"), c.primaries) << c.name;
        EXPECT_EQ(p.video("color_transfer"), c.space) << c.name;
        EXPECT_EQ(p.video("color_range"), "tv") << c.name;
        EXPECT_EQ(p.audio("codec_name"), c.audioCodec) << c.name << "\n" << p.text;
        EXPECT_EQ(p.audio("sample_rate"), "48000") << c.name;
        const std::string duration = p.audio("duration") != "N/A" && !p.audio("duration").empty()
                                         ? p.audio("duration")
                                         : p.audio("TAG:DURATION");
        EXPECT_NEAR(seconds(duration), 0.2, 0.045) << c.name << "\n" << p.text;
        e.exported.expectEnd();
    }
}

TEST(ClientEncode, AnOutputThatExistsIsKeptWithoutMinusY) {
    Encoded e("EncKeep", 64, 48, 3, false);
    ASSERT_TRUE(wintest::writeBytes(e.path("kept.mp4"), "earlier", 7));
    ClientRun kept = e.encode("kept.mp4", fastX264);
    EXPECT_EQ(kept.exitCode, 1) << kept.output;
    EXPECT_NE(kept.output.find("kept.mp4 exists; give -y (or --overwrite) to write over it"), std::string::npos)
        << kept.output;
    EXPECT_EQ(wintest::readText(e.path("kept.mp4")), "earlier");
    ClientRun written = e.encode("kept.mp4", std::string("-y ") + fastX264);
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_GT(wintest::readBytes(e.path("kept.mp4")).size(), 7u);
    // The encoder program is checked before anything is pulled.
    ClientRun missing = runClient("encode " + e.exported.channel() + " " + quote(e.path("none.mp4")) +
                                  " --ffmpeg C:\\no\\such\\ffmpeg.exe");
    EXPECT_EQ(missing.exitCode, 10) << missing.output;  // cannot be started
    EXPECT_NE(missing.output.find("the encoder C:\\no\\such\\ffmpeg.exe is not found"), std::string::npos)
        << missing.output;
    ClientRun container = runClient("encode " + e.exported.channel() + " " + quote(e.path("clip.avi")));
    EXPECT_EQ(container.exitCode, 5) << container.output;
    EXPECT_FALSE(wintest::fileExists(e.path("none.mp4")));
    e.exported.expectEnd();
}

TEST(ClientEncode, AnEncoderThatFailsIsNamedWithItsLastLines) {
    Encoded e("EncFails", 64, 48, 4, false);
    ClientRun r = e.encode("failed.mp4", "-- -c:v no-such-codec");
    EXPECT_EQ(r.exitCode, 11) << r.output;
    EXPECT_NE(r.output.find("failed on frames 0-3 with exit code"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("no-such-codec"), std::string::npos) << "its last lines\n" << r.output;
    EXPECT_FALSE(wintest::fileExists(e.path("failed.mp4")));
    EXPECT_FALSE(wintest::fileExists(e.path("failed.mp4.part")));
    e.exported.expectEnd();
}

TEST(ClientEncode, RandomAccessOffRefusesWorkersAndAutoFallsBackToOne) {
    Encoded e("EncSerial", 64, 48, 6, false);
    ClientRun refused = e.encode("four.mp4", std::string("--workers 4 ") + fastX264);
    EXPECT_EQ(refused.exitCode, 5) << refused.output;
    EXPECT_NE(refused.output.find("--workers 4 needs \"Random acces\" on"), std::string::npos) << refused.output;
    EXPECT_FALSE(wintest::fileExists(e.path("four.mp4.parts")));
    // The refusal cost nothing: the export is still whole for the next encode.
    ClientRun automatic = e.encode("auto.mp4", std::string("--workers auto ") + fastX264);
    EXPECT_EQ(automatic.exitCode, 0) << automatic.output;
    EXPECT_NE(automatic.output.find("\"Random acces\" is off in the plug-in's settings; --workers auto encodes with "
                                    "one worker"),
              std::string::npos)
        << automatic.output;
    EXPECT_EQ(probeFile(e.exported.host.dir(), "auto", e.path("auto.mp4")).video("nb_read_frames"), "6");
    e.exported.expectEnd();
}

// Four workers on chunks of a few frames each: the joined file has every
// frame once and in order. FFV1 is lossless, so its pictures decode to the
// very bytes the client converts the served frames to (pull --pix-fmt
// yuv420p); x264 with its B-frames joins frame-exact too, with its audio.
TEST(ClientEncode, FourWorkersJoinEveryFrameOnceAndInOrder) {
    Encoded e("EncWorkers", 64, 48, 37, true);
    ClientRun lossless = e.encode("lossless.mkv", "--workers 4 --chunk-seconds 0.2 -- -c:v ffv1");
    ASSERT_EQ(lossless.exitCode, 0) << lossless.output;
    EXPECT_NE(lossless.output.find("with 4 workers: 8 chunks"), std::string::npos) << lossless.output;
    EXPECT_FALSE(wintest::fileExists(e.path("lossless.mkv.parts")));
    ClientRun reference =
        runClient("pull " + e.exported.channel() + " --pix-fmt yuv420p --video " + quote(e.path("served.yuv")));
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    wintest::UnixScript decode(e.exported.host.dir(), "decode",
                               "ffmpeg -v error -i lossless.mkv -f rawvideo -pix_fmt yuv420p -y decoded.yuv && "
                               "cmp served.yuv decoded.yuv && echo same");
    ASSERT_TRUE(decode.wait(120000));
    EXPECT_EQ(decode.output(), "same\n");
    EXPECT_EQ(wintest::readBytes(e.path("served.yuv")).size(), 37u * 64 * 48 * 3 / 2);

    ClientRun x264 = e.encode("chunked.mp4", std::string("--workers 4 --chunk-seconds 0.3 ") +
                                                 "-- -c:v libx264 -preset ultrafast -bf 2 -g 4");
    ASSERT_EQ(x264.exitCode, 0) << x264.output;
    const FileProbe p = probeFile(e.exported.host.dir(), "chunked", e.path("chunked.mp4"));
    EXPECT_EQ(p.video("nb_read_frames"), "37") << p.text;
    EXPECT_EQ(p.audio("codec_name"), "aac") << p.text;
    EXPECT_NEAR(seconds(p.audio("duration")), 37 / 25.0, 0.045) << p.text;
    EXPECT_NEAR(seconds(p.audio("start_time")), seconds(p.video("start_time")), 0.04) << p.text;
    EXPECT_EQ(p.video("color_space"), "smpte170m") << p.text;
    // Every frame decodes.
    wintest::UnixScript decodeAll(e.exported.host.dir(), "decodeall",
                                  "ffmpeg -v error -i chunked.mp4 -f null - && echo decoded");
    ASSERT_TRUE(decodeAll.wait(120000));
    EXPECT_EQ(decodeAll.output(), "decoded\n");
    e.exported.expectEnd();
}

int chunkFiles(const std::string& parts) {
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((parts + "\\chunk-*.nut").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        ++count;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

// The lossless encode decodes to the served frames as the client converts them.
void expectServedFrames(StreamExport& exported, int segment, const std::string& file, const std::string& tag) {
    ClientRun reference = runClient("pull " + exported.channel(segment) + " -y --pix-fmt yuv420p --video " +
                                    quote(exported.path(tag + ".yuv")));
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    wintest::UnixScript decode(exported.host.dir(), tag,
                               "ffmpeg -v error -i " + shellWord(file) + " -f rawvideo -pix_fmt yuv420p -y " + tag +
                                   ".decoded.yuv && cmp " + tag + ".yuv " + tag + ".decoded.yuv && echo same");
    ASSERT_TRUE(decode.wait(120000));
    EXPECT_EQ(decode.output(), "same\n") << tag;
}

// Stopped with Ctrl-C while the editor renders frame 30: the chunks
// finished before stay with their record, and OUTPUT is not there. --resume
// refuses other options, names the encoder that fails on one chunk (its
// output path taken by a folder), and then makes only what is missing: the
// joined file is the served frames, every one once.
TEST(ClientEncode, AStoppedEncodeResumesWithWhatIsMissing) {
    Encoded e("EncResume", 64, 48, 40, true, "--pause-at video:30", true);
    const std::string out = e.path("resumed.mkv");
    const std::string parts = out + ".parts";
    const std::string args =
        "encode " + e.exported.channel() + " " + quote(out) + " " + ffmpegOption() + " --workers 4 --chunk-seconds 0.2";
    {
        // Under ctrl-launcher.exe, which delivers Ctrl-C to the client's process
        // group (the client, its pulls and its encoders) once go() is called.
        wintest::LaunchedClient launched("EncResume", "c", quote(wintest::clientPath()) + " " + args + " -- -c:v ffv1");
        ASSERT_TRUE(e.exported.waitForOutput("host paused at video 30")) << e.exported.host.process().output();
        ASSERT_TRUE(launched.go());
        ASSERT_TRUE(launched.process().wait(60000)) << launched.process().output();
        const std::string said = launched.process().output();
        EXPECT_EQ(launched.process().exitCode(), 8) << said;
        EXPECT_NE(said.find("encode stopped by the user; "), std::string::npos) << said;
        EXPECT_NE(
            said.find(" of 8 chunks are finished in " + parts + "; the same command with --resume makes the rest"),
            std::string::npos)
            << said;
    }
    EXPECT_FALSE(wintest::fileExists(out));
    EXPECT_TRUE(wintest::fileExists(parts + "\\record.txt"));
    const int finished = chunkFiles(parts);
    EXPECT_GE(finished, 3);
    EXPECT_LE(finished, 6);
    // Frame 30 goes on, now and for each pull that asks for it again.
    e.exported.host.process().writeInput("\n\n\n\n");

    ClientRun other = runClient(args + " --resume -- -c:v libx264 -preset ultrafast");
    EXPECT_EQ(other.exitCode, 1) << other.output;
    EXPECT_NE(other.output.find("were made from other options"), std::string::npos) << other.output;
    ClientRun again = runClient(args + " -- -c:v ffv1");
    EXPECT_EQ(again.exitCode, 1) << again.output;
    EXPECT_NE(again.output.find("holds the chunks of an earlier encode; give --resume"), std::string::npos)
        << again.output;
    EXPECT_EQ(chunkFiles(parts), finished);

    ASSERT_TRUE(CreateDirectoryA((parts + "\\chunk-35-39.nut.part").c_str(), nullptr));
    ClientRun failing = runClient(args + " --resume -- -c:v ffv1", 300000);
    EXPECT_EQ(failing.exitCode, 11) << failing.output;
    EXPECT_NE(failing.output.find("failed on frames 35-39 with exit code"), std::string::npos) << failing.output;
    EXPECT_NE(failing.output.find("chunk-35-39.nut.part"), std::string::npos) << "its last lines\n" << failing.output;
    EXPECT_NE(failing.output.find("7 of 8 chunks are finished"), std::string::npos) << failing.output;
    EXPECT_FALSE(wintest::fileExists(out));

    ASSERT_TRUE(RemoveDirectoryA((parts + "\\chunk-35-39.nut.part").c_str()));
    ClientRun resumed = runClient(args + " --resume -- -c:v ffv1", 300000);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output;
    EXPECT_NE(resumed.output.find("8 chunks (7 finished before)"), std::string::npos) << resumed.output;
    EXPECT_FALSE(wintest::fileExists(parts));
    expectServedFrames(e.exported, 0, "resumed.mkv", "resumed");
    e.exported.expectEnd();
}

// The editor killed mid-encode: the finished chunks stay; an export of
// another length on the same channel is another export, refused; the same
// export served again finishes them.
TEST(ClientEncode, AnEncodeTheEditorEndedResumesOnlyFromTheSameExport) {
    // OUTPUT in a folder of its own, which outlives each export's.
    const std::string out = wintest::scratchDir("EncKilledOut") + "\\killed.mkv";
    const std::string parts = out + ".parts";
    auto encode = [&out](Encoded& e, const std::string& more) {
        return runClient("encode " + e.exported.channel() + " " + quote(out) + " " + ffmpegOption() + more +
                             " --workers 3 --chunk-seconds 0.2 -- -c:v ffv1",
                         300000);
    };
    {
        Encoded e("EncKilled", 64, 48, 30, true, "--die-at video:22");
        ClientRun killed = encode(e, "");
        EXPECT_EQ(killed.exitCode, 9) << killed.output;
        EXPECT_NE(killed.output.find("the editor serving channel \"enckilled.avi0\" has ended"), std::string::npos)
            << killed.output;
        EXPECT_NE(killed.output.find("encode failed; "), std::string::npos) << killed.output;
        EXPECT_GE(chunkFiles(parts), 1);
        EXPECT_FALSE(wintest::fileExists(out));
    }
    {
        Encoded shorter("EncKilled", 64, 48, 25, true);
        ClientRun refused = encode(shorter, " --resume");
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("were made from another export"), std::string::npos) << refused.output;
        shorter.exported.expectEnd();
    }
    Encoded same("EncKilled", 64, 48, 30, true);
    ClientRun resumed = encode(same, " --resume");
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output;
    EXPECT_NE(resumed.output.find("finished before)"), std::string::npos) << resumed.output;
    EXPECT_FALSE(wintest::fileExists(parts));
    expectServedFrames(same.exported, 0, unixPath(out), "killed");
    same.exported.expectEnd();
}

// Each segment of a split export is an export of its own: encoded from its
// own channel with two workers, each file holds exactly its segment's
// frames and a second of sound.
TEST(ClientEncode, EachSegmentOfASplitExport) {
    StreamExport split("EncSplit", "timeouton=0 random=1 splitsource=1 split=1",
                       "--width 64 --height 48 --rate 5 --scale 1 --first 0 --last 9");
    for (int segment : {0, 1}) {
        const std::string file = "segment" + std::to_string(segment) + ".mkv";
        ClientRun r =
            runClient("encode " + split.channel(segment) + " " + quote(split.path(file)) + " " + ffmpegOption() +
                          " --connect-timeout 120000 --workers 2 --chunk-seconds 0.4 -- -c:v ffv1",
                      300000);
        ASSERT_EQ(r.exitCode, 0) << segment << "\n" << r.output;
        EXPECT_NE(r.output.find("with 2 workers: 3 chunks"), std::string::npos) << r.output;
        const FileProbe p = probeFile(split.host.dir(), "probe" + std::to_string(segment), split.path(file));
        EXPECT_EQ(p.video("nb_read_frames"), "5") << p.text;
        EXPECT_NEAR(seconds(p.audio("TAG:DURATION")), 1.0, 0.2) << p.text;
        expectServedFrames(split, segment, file, "served" + std::to_string(segment));
        if (segment == 0) split.stop();
    }
    split.expectEnd();
}

// pull --frames A-B: those frames and their sound alone, with the
// export's timestamps; a range past the segment is refused.
TEST(ClientEncode, PullTakesARangeOfWholeFrames) {
    Encoded e("EncRange", 32, 24, 20, true);
    ClientRun r = runClient("pull " + e.exported.channel() + " --frames 5-9 --stream " + quote(e.path("range.nut")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("pull: done, 5 frames and 9600 samples"), std::string::npos) << r.output;
    wintest::UnixScript probe(e.exported.host.dir(), "range",
                              "ffprobe -v error -show_entries packet=stream_index,pts -of csv range.nut");
    ASSERT_TRUE(probe.wait(60000));
    const std::string packets = probe.output();
    EXPECT_EQ(packets.find("packet,0,5\n"), packets.find("packet,0,")) << packets;  // the first picture is frame 5
    EXPECT_NE(packets.find("packet,0,9\n"), std::string::npos) << packets;
    EXPECT_EQ(packets.find("packet,0,10\n"), std::string::npos) << packets;
    EXPECT_NE(packets.find("packet,1,9600\n"), std::string::npos) << "audio from frame 5's first sample\n" << packets;
    ClientRun past =
        runClient("pull " + e.exported.channel() + " --frames 15-20 --stream " + quote(e.path("past.nut")));
    EXPECT_EQ(past.exitCode, 5) << past.output;
    EXPECT_NE(past.output.find("--frames 15-20 reaches past the segment's last frame, 19"), std::string::npos)
        << past.output;
    e.exported.expectEnd();
}

}  // namespace
