// The reference client against a server that is not the plug-in
// (fake-server.exe, which creates the channel's objects itself and answers
// from the synthetic timeline but for the fields a case sets): info replies
// with fields at 0, -1, the 32-bit ends and sizes just past the section,
// video replies whose rows and frame size disagree or overrun the payload, a
// reply signalled with the block left unchanged, audio replies that call the
// request illegal, a version or magic that changes between two requests of
// one pull, a block of another protocol version and a section without its
// events. Each case runs info, frames, audio, pull with --video, --wav and
// --stream, and verify: each ends within its time-out with the documented
// code and the line naming the field, and what it wrote is well-formed up
// to the fault: raw video of whole frames of the timeline, WAV files whose
// sizes are right (read by sox), a stream ffprobe reads to its last frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/serving_client.h"
#include "support/test_support.h"
#include "support/unix_script.h"
#include "common/synthetic_timeline.h"

namespace {

// The fake server's stream: 32 x 24 at 25 fps, 10 frames, 48 kHz stereo
// 16-bit, in a section of one page: a payload of 4036 bytes, less than the
// 7680 bytes of a frame's audio.
constexpr int32_t width = 32, height = 24, frames = 10, frameSamples = 1920;
constexpr size_t frameBytes = width * height * 4;

std::string fakeServerPath() { return wintest::testProgramPath("fake-server"); }

enum Command { info, framesCommand, audio, pullVideo, pullWav, pullStream, verify, commandCount };
const char* const commandNames[commandCount] = {"info",       "frames",        "audio", "pull --video",
                                                "pull --wav", "pull --stream", "verify"};
constexpr unsigned all = (1u << commandCount) - 1;
// The commands that ask for video, for audio: a pull asks only for what its
// outputs take, so a pull into a WAV file alone asks for no picture.
constexpr unsigned videoUsers = 1u << framesCommand | 1u << pullVideo | 1u << pullStream | 1u << verify;
constexpr unsigned audioUsers = 1u << audio | 1u << pullWav | 1u << pullStream | 1u << verify;

struct Case {
    const char* name;
    const char* server;  // fake-server options
    size_t section;
    unsigned failing;  // the commands that end with the code
    int code;          // 6, or 2 for a channel that is not whole
    const char* line;  // what the line on stderr says, "%s" for the channel name
    int framesBefore;  // whole frames a pull keeps before the fault, -1 when it varies
};

const Case cases[] = {
    {"sound", "", 4096, 0, 0, "", frames},
    {"rate 0", "--set info.rate=0", 4096, all, 6, "info reply: rate 0 (must be at least 1)", 0},
    {"rate -1", "--set info.rate=-1", 4096, all, 6, "info reply: rate -1 (must be at least 1)", 0},
    {"scale 0", "--set info.scale=0", 4096, all, 6, "info reply: scale 0 (must be at least 1)", 0},
    {"scale INT32_MIN", "--set info.scale=-2147483648", 4096, all, 6,
     "info reply: scale -2147483648 (must be at least 1)", 0},
    {"height -1", "--set info.height=-1", 4096, all, 6, "info reply: height -1 (must be at least 0)", 0},
    {"width INT32_MIN", "--set info.width=-2147483648", 4096, all, 6,
     "info reply: width -2147483648 (must be at least 0)", 0},
    {"frameCount -1", "--set info.frameCount=-1", 4096, all, 6, "info reply: frameCount -1 (must be at least 0)", 0},
    {"frameCount INT32_MIN", "--set info.frameCount=-2147483648", 4096, all, 6,
     "info reply: frameCount -2147483648 (must be at least 0)", 0},
    {"audioRate -1", "--set info.audioRate=-1", 4096, all, 6, "info reply: audioRate -1 (must be at least 0)", 0},
    {"audioRate INT32_MAX", "--set info.audioRate=2147483647", 4096, all, 6,
     "info reply: audioRate 2147483647 (must be at most 1073741823 for sample frames of 4 bytes: the byte rate "
     "must fit 32 bits)",
     0},
    {"audioSampleCount -1", "--set info.audioSampleCount=-1", 4096, all, 6,
     "info reply: audioSampleCount -1 (must be at least 0)", 0},
    {"audioSampleCount INT32_MAX", "--set info.audioSampleCount=2147483647", 4096, all, 6,
     "info reply: audioSampleCount 2147483647 (must be at most 19200, the audio of 10 frames)", 0},
    {"stereo 2", "--set info.stereo=2", 4096, all, 6, "info reply: stereo 2 (must be 0 or 1)", 0},
    {"pixelType 0", "--set info.pixelType=0", 4096, all, 6, "info reply: pixelType 0 (must be 19, 32-bit BGRA)", 0},
    {"32768 x 32768 (0 in 32 bits)", "--set info.width=32768 --set info.height=32768", 4096, all, 6,
     "info reply: width 32768 x height 32768 x 4 = 4294967296 bytes (must fit the payload of 4036 bytes)", 0},
    {"1024 x 1024 in 64 KiB", "--set info.width=1024 --set info.height=1024", 65536, all, 6,
     "info reply: width 1024 x height 1024 x 4 = 4194304 bytes (must fit the payload of 65476 bytes)", 0},
    {"blockSize just past the section", "--set info.blockSize=4097", 4096, all, 6,
     "info reply: blockSize 4097 (must be from 60 to 4096, the section's size)", 0},
    {"blockSize INT32_MAX", "--set info.blockSize=2147483647", 4096, all, 6,
     "info reply: blockSize 2147483647 (must be from 60 to 4096, the section's size)", 0},
    {"blockSize 0", "--set info.blockSize=0", 4096, all, 6,
     "info reply: blockSize 0 (must be from 60 to 4096, the section's size)", 0},
    {"blockSize copies differ", "--set info.blockSizeAgain=4000", 4096, all, 6,
     "info reply: blockSize at offset 20 4000 (must equal the one at offset 16, 4096)", 0},
    {"info errorFlag 1", "--set info.errorFlag=1", 4096, all, 6,
     "info reply: errorFlag 1 (must be 0: the server took the request for an illegal one)", 0},
    {"info magic", "--set info.magic=0x41414141", 4096, all, 6, "info reply: magic AAAA (must be TRNL)", 0},
    {"version 3 at the open", "--version 3", 4096, all, 6,
     "channel \"%s\": the block carries protocol version 3 (this client speaks version 2)", 0},
    {"section without events", "--no-events", 4096, all, 2,
     "channel \"%s\" is incomplete: its data section exists, but not Tarnello__semaphore__%s, "
     "Tarnello__request__%s, Tarnello__reply__%s",
     0},
    // From the fourth video reply on: three whole frames before the fault.
    {"rowBytes -1", "--set video.rowBytes=-1@4", 4096, videoUsers, 6,
     "video reply: rowBytes -1 (must be at least width x 4 = 128)", 3},
    {"rowBytes below width x 4", "--set video.rowBytes=127@4", 4096, videoUsers, 6,
     "video reply: rowBytes 127 (must be at least width x 4 = 128)", 3},
    {"rowBytes INT32_MIN", "--set video.rowBytes=-2147483648@4", 4096, videoUsers, 6,
     "video reply: rowBytes -2147483648 (must be at least width x 4 = 128)", 3},
    {"frameBytes not height x rowBytes", "--set video.rowBytes=4096@4", 4096, videoUsers, 6,
     "video reply: frameBytes 3072 (must be height x rowBytes = 98304)", 3},
    {"rowBytes x height past the section", "--set video.rowBytes=256@4 --set video.frameBytes=6144@4", 4096, videoUsers,
     6, "video reply: frameBytes 6144 (must fit the payload of 4036 bytes)", 3},
    {"frameCount INT32_MAX, then rowBytes -1", "--set info.frameCount=2147483647 --set video.rowBytes=-1@4", 4096,
     videoUsers, 6, "video reply: rowBytes -1 (must be at least width x 4 = 128)", 3},
    {"frameBytes 0", "--set video.frameBytes=0@4", 4096, videoUsers, 6,
     "video reply: frameBytes 0 (must be height x rowBytes = 3072)", 3},
    {"frameBytes INT32_MAX", "--set video.frameBytes=2147483647@4", 4096, videoUsers, 6,
     "video reply: frameBytes 2147483647 (must be height x rowBytes = 3072)", 3},
    {"reply with the block unchanged", "--unchanged 4", 4096, videoUsers, 6,
     "video reply: rowBytes 0 (must be at least width x 4 = 128)", 3},
    // The third audio reply: the first frame's audio takes two requests.
    {"audio errorFlag 1", "--set audio.errorFlag=1@3", 4096, audioUsers, 6,
     "audio reply: errorFlag 1 (must be 0: the server took the request for an illegal one)", 1},
    // Changes between two requests of one command: the sixth reply.
    {"version changes", "--set any.version=3@6", 4096, all & ~(1u << info), 6, "reply: version 3 (must be 2)", -1},
    {"magic changes", "--set any.magic=0x58585858@6", 4096, all & ~(1u << info), 6, "reply: magic XXXX (must be TRNL)",
     -1},
};

std::string format(const char* pattern, const std::string& channel) {
    std::string text;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            text += channel;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

// Whole frames of the timeline from frame 0 on; their number, or -1.
int wholeFrames(const std::vector<unsigned char>& bytes) {
    if (bytes.size() % frameBytes != 0) return -1;
    for (size_t n = 0; n < bytes.size() / frameBytes; ++n) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, &bytes[n * frameBytes + (static_cast<size_t>(y) * width + x) * 4], 4);
                if (p != synthetic::pixel(static_cast<int32_t>(n), x, y)) return -1;
            }
        }
    }
    return static_cast<int>(bytes.size() / frameBytes);
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A WAV file of the timeline's samples from 0 on whose header counts them
// all; their number, or -1.
int64_t wavSamples(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 44 || std::memcmp(&bytes[0], "RIFF", 4) != 0 || std::memcmp(&bytes[36], "data", 4) != 0) {
        return -1;
    }
    const size_t data = bytes.size() - 44;
    if (le32(bytes, 4) != bytes.size() - 8 || le32(bytes, 40) != data || data % 4 != 0) return -1;
    for (size_t i = 0; i < data; ++i) {
        if (bytes[44 + i] != synthetic::sampleByte(static_cast<int32_t>(i / 4), 16, 2, static_cast<int32_t>(i % 4))) {
            return -1;
        }
    }
    return static_cast<int64_t>(data / 4);
}

TEST(ClientBadReply, EveryCommandEndsWithTheCodeAndTheFieldAndKeepsItsOutputsWellFormed) {
    const std::string dir = wintest::scratchDir("bad_reply");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caseDir = dir + "\\" + std::to_string(++number);
        CreateDirectoryA(caseDir.c_str(), nullptr);
        const std::string raw = caseDir + "\\frames.raw", audioWav = caseDir + "\\audio.wav",
                          pullRaw = caseDir + "\\pull.raw", pullWavFile = caseDir + "\\pull.wav",
                          nut = caseDir + "\\pull.nut";
        const std::string arguments[commandCount] = {
            "info",
            "frames --all --video " + wintest::quote(raw),
            "audio --first 0 --count frame --times 10 --wav " + wintest::quote(audioWav),
            "pull --video " + wintest::quote(pullRaw),
            "pull --wav " + wintest::quote(pullWavFile),
            "pull --stream " + wintest::quote(nut),
            "verify",
        };
        for (int k = 0; k < commandCount; ++k) {
            SCOPED_TRACE(commandNames[k]);
            // A server of its own for each command: the replies count from its first.
            const std::string channel = "badreply" + std::to_string(number) + "_" + std::to_string(k) + ".avi0";
            wintest::ChildProcess server(wintest::quote(fakeServerPath()) + " " + channel + " " +
                                         std::to_string(c.section) + " " + c.server);
            ASSERT_TRUE(server.started());
            const size_t space = arguments[k].find(' ');
            const std::string command =
                space == std::string::npos ? arguments[k] + " " + channel
                                           : arguments[k].substr(0, space) + " " + channel + arguments[k].substr(space);
            int code = -1;
            const std::string output = wintest::run(
                wintest::quote(wintest::clientPath()) + " " + command + " --connect-timeout 2000 --reply-timeout 10000",
                &code, 60000);
            const bool fails = (c.failing >> k & 1) != 0;
            EXPECT_EQ(code, fails ? c.code : 0) << output << server.output();
            if (fails) {
                // One line of the client's, naming the field.
                const size_t at = output.find(format(c.line, channel));
                ASSERT_NE(at, std::string::npos) << output;
                const size_t start = output.rfind('\n', at);
                EXPECT_EQ(output.compare(start == std::string::npos ? 0 : start + 1, 17, "tarnello-client: "), 0)
                    << output;
            }
            server.kill();
        }

        // What the commands wrote, up to the fault.
        for (const std::string* path : {&raw, &pullRaw}) {
            if (!wintest::fileExists(*path)) continue;
            const int whole = wholeFrames(wintest::readBytes(*path));
            EXPECT_GE(whole, 0) << *path << ": not whole frames of the timeline";
            if (c.failing == 0) EXPECT_EQ(whole, frames) << *path;
            if (path == &pullRaw && c.framesBefore >= 0 && (c.failing >> pullVideo & 1) != 0) {
                EXPECT_EQ(whole, c.framesBefore) << *path;
            }
        }
        int64_t samples[2] = {-1, -1};
        int index = 0;
        for (const std::string* path : {&audioWav, &pullWavFile}) {
            const int i = index++;
            if (!wintest::fileExists(*path)) continue;
            samples[i] = wavSamples(wintest::readBytes(*path));
            EXPECT_GE(samples[i], 0) << *path << ": not a WAV file of the timeline's samples";
        }
        if (c.failing == 0) {
            EXPECT_EQ(samples[0], int64_t{frames} * frameSamples);
            EXPECT_EQ(samples[1], int64_t{frames} * frameSamples);
        } else if (c.framesBefore >= 0 && (c.failing >> pullWav & 1) != 0 && c.framesBefore > 0) {
            EXPECT_EQ(samples[1], int64_t{c.framesBefore} * frameSamples);
        }
        // The independent readers: sox for the WAV files, ffprobe for the stream.
        wintest::UnixScript readers(
            caseDir, "readers",
            "for f in audio.wav pull.wav; do if [ -f $f ]; then echo \"$f $(soxi -s $f 2>&1)\"; fi; done\n"
            "if [ -f pull.nut ]; then ffprobe -v error -count_frames -select_streams v -show_entries "
            "stream=nb_read_frames -of csv=p=0 pull.nut 2>&1 | sed 's/^/nut /'; fi");
        ASSERT_TRUE(readers.wait(60000));
        const std::string read = readers.output();
        const char* wavNames[2] = {"audio.wav", "pull.wav"};
        for (int i = 0; i < 2; ++i) {
            if (samples[i] < 0) continue;
            EXPECT_NE(read.find(std::string(wavNames[i]) + " " + std::to_string(samples[i]) + "\n"), std::string::npos)
                << read;
        }
        if (wintest::fileExists(nut)) {
            const size_t at = read.find("nut ");
            ASSERT_NE(at, std::string::npos) << read;
            const std::string rest = read.substr(at);
            // One line: the video frames decoded, nothing else said.
            EXPECT_EQ(rest.find('\n'), rest.size() - 1) << read;
            const int decoded = std::atoi(rest.c_str() + 4);
            if (c.failing == 0) {
                EXPECT_EQ(decoded, frames) << read;
            } else if (c.framesBefore >= 0) {
                EXPECT_EQ(decoded, c.framesBefore) << read;
            }
        }
    }
}

// The plug-in itself leaves the fields a reply does not name as they were:
// with video off, a video reply's frameBytes stands at width's offset in
// the next info reply, height stays 0. That is a reply without video, not
// a fault.
TEST(ClientBadReply, WidthLeftByAVideoReplyOfAnExportWithoutVideoIsNoVideo) {
    wintest::ServingHost served("NoVideoStale", "timeouton=1 timeout=600",
                                "--no-video --width 32 --height 24 --first 0 --last 9 --output "
                                "C:\\Exports\\NoVideoStale.avi");
    const std::string client = wintest::quote(wintest::clientPath());
    int code = -1;
    std::string output = wintest::run(client + " request novideostale.avi0 --type 0 --p1 0", &code);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("param3 3072\n"), std::string::npos) << output;
    output = wintest::run(client + " info novideostale.avi0", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("width 3072\nheight 0\n"), std::string::npos) << output;
    output = wintest::run(client + " verify novideostale.avi0", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("verify samples ok 19200 mismatched 0"), std::string::npos) << output;
    EXPECT_NE(served.finish().find("compile result 3"), std::string::npos);
}

}  // namespace
