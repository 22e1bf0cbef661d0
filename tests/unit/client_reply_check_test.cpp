// The reference client's checks of what a server writes: info replies,
// video replies and the header every reply keeps, each field at the values
// a broken or foreign server writes (0, -1, the 32-bit ends, sizes just past
// the section), and the line that names the field.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/base/exit_codes.h"
#include "client/cli/command_line.h"
#include "client/channel/reply_check.h"

namespace {

// The header takes 60 bytes of this, which leaves the payload of 65476 bytes named in the expected
// messages.
constexpr size_t section = 65536;

// A section of 64 KiB holding the info reply of a 64 x 48 export at
// 30000/1001, 100 frames, 48 kHz stereo 16-bit.
struct Section {
    // Held as 32-bit words so that the memory is aligned for the block laid over it. Whatever the
    // constructor does not set stays 0, among it the error flag.
    std::vector<uint32_t> words = std::vector<uint32_t>(section / 4, 0);
    SharedBlock& block() { return *reinterpret_cast<SharedBlock*>(words.data()); }

    // In an info reply param1 and param2 both carry the block size and param3 the width; a video
    // reply uses param2 and param3 for rowBytes and frameBytes. The sample count is the exact
    // audio of the frames: 100 x 1001 / 30000 x 48000 = 160160.
    Section() {
        SharedBlock& b = block();
        b.magic = sharedMagicOpen;
        b.version = sharedVersion;
        b.param1 = b.param2 = static_cast<int32_t>(section);
        b.param3 = 64;
        b.height = 48;
        b.rate = 30000;
        b.scale = 1001;
        b.frameCount = 100;
        b.pixelType = pixelTypeBgra32;
        b.audioRate = 48000;
        b.audioSampleCount = 160160;
        b.stereo = 1;
        b.sixteenBit = 1;
    }
};

// The change is applied to a fresh valid block, so the fault comes from that change alone. Where a
// change breaks more than one rule, the expected line also fixes which check comes first.
struct InfoCase {
    const char* fault;  // the whole line; "" for a reply that passes
    std::function<void(SharedBlock&)> change;
};

TEST(ClientReplyCheck, InfoReplyFieldsOutsideWhatTheProtocolAllowsAreNamed) {
    // The sizes are chosen around the limits. 128 x 128 x 4 = 65536 fits the section but not the
    // payload behind the header. The largest width and height give 18446744056529682436, which
    // needs an unsigned 64-bit product. An audioRate of 1073741823 with 4 bytes per sample frame
    // is the last whose byte rate stays below 2^32.
    const InfoCase cases[] = {
        {"", [](SharedBlock&) {}},
        {"", [](SharedBlock& b) { b.param1 = b.param2 = 64 * 48 * 4 + 60; }},  // a block smaller than its section
        {"",
         [](SharedBlock& b) {
             b.param3 = b.height = 0;
             // The pixel type is checked where there is a picture; without one, 0 is accepted.
             b.pixelType = 0;
         }},  // no video
        // No video, on a channel where a video reply left its frameBytes at width's offset.
        {"",
         [](SharedBlock& b) {
             // 12288 is 64 x 48 x 4, the frameBytes of a picture of this export. The height of 0
             // is what says there is no video, whatever the width holds.
             b.param3 = 12288;
             b.height = 0;
             b.pixelType = 0;
         }},
        {"", [](SharedBlock& b) { b.audioRate = b.audioSampleCount = b.stereo = b.sixteenBit = 0; }},  // no audio
        {"",
         [](SharedBlock& b) {
             // An export without frames is valid, but the limit on audio is then 0 samples, so the
             // count has to go to 0 with it.
             b.frameCount = 0;
             b.audioSampleCount = 0;
         }},
        {"", [](SharedBlock& b) { b.audioSampleCount = 1000; }},  // less audio than the frames' worth
        {"info reply: blockSize 0 (must be from 60 to 65536, the section's size)",
         [](SharedBlock& b) { b.param1 = b.param2 = 0; }},
        {"info reply: blockSize -1 (must be from 60 to 65536, the section's size)",
         [](SharedBlock& b) { b.param1 = b.param2 = -1; }},
        {"info reply: blockSize -2147483648 (must be from 60 to 65536, the section's size)",
         [](SharedBlock& b) { b.param1 = b.param2 = INT32_MIN; }},
        {"info reply: blockSize 2147483647 (must be from 60 to 65536, the section's size)",
         [](SharedBlock& b) { b.param1 = b.param2 = INT32_MAX; }},
        {"info reply: blockSize 65537 (must be from 60 to 65536, the section's size)",
         [](SharedBlock& b) { b.param1 = b.param2 = 65537; }},
        {"info reply: blockSize 59 (must be from 60 to 65536, the section's size)",
         [](SharedBlock& b) { b.param1 = b.param2 = 59; }},
        {"info reply: blockSize at offset 20 65532 (must equal the one at offset 16, 65536)",
         [](SharedBlock& b) { b.param2 = 65532; }},
        {"info reply: rate 0 (must be at least 1)", [](SharedBlock& b) { b.rate = 0; }},
        {"info reply: rate -1 (must be at least 1)", [](SharedBlock& b) { b.rate = -1; }},
        {"info reply: rate -2147483648 (must be at least 1)", [](SharedBlock& b) { b.rate = INT32_MIN; }},
        {"info reply: scale 0 (must be at least 1)", [](SharedBlock& b) { b.scale = 0; }},
        {"info reply: scale -1 (must be at least 1)", [](SharedBlock& b) { b.scale = -1; }},
        {"info reply: frameCount -1 (must be at least 0)", [](SharedBlock& b) { b.frameCount = -1; }},
        {"info reply: frameCount -2147483648 (must be at least 0)", [](SharedBlock& b) { b.frameCount = INT32_MIN; }},
        {"info reply: width -1 (must be at least 0)", [](SharedBlock& b) { b.param3 = -1; }},
        {"info reply: height -2147483648 (must be at least 0)", [](SharedBlock& b) { b.height = INT32_MIN; }},
        {"info reply: pixelType 0 (must be 19, 32-bit BGRA)", [](SharedBlock& b) { b.pixelType = 0; }},
        {"info reply: pixelType 255 (must be 19, 32-bit BGRA)", [](SharedBlock& b) { b.pixelType = 255; }},
        // 32768 x 32768 x 4 is 0 in 32 bits.
        {"info reply: width 32768 x height 32768 x 4 = 4294967296 bytes (must fit the payload of 65476 bytes)",
         [](SharedBlock& b) { b.param3 = b.height = 32768; }},
        {"info reply: width 1024 x height 1024 x 4 = 4194304 bytes (must fit the payload of 65476 bytes)",
         [](SharedBlock& b) { b.param3 = b.height = 1024; }},
        {"info reply: width 2147483647 x height 2147483647 x 4 = 18446744056529682436 bytes (must fit the payload "
         "of 65476 bytes)",
         [](SharedBlock& b) { b.param3 = b.height = INT32_MAX; }},
        {"info reply: width 128 x height 128 x 4 = 65536 bytes (must fit the payload of 65476 bytes)",
         [](SharedBlock& b) { b.param3 = b.height = 128; }},  // just past the payload
        {"info reply: audioRate -1 (must be at least 0)", [](SharedBlock& b) { b.audioRate = -1; }},
        {"info reply: audioRate 2147483647 (must be at most 1073741823 for sample frames of 4 bytes: the byte "
         "rate must fit 32 bits)",
         [](SharedBlock& b) { b.audioRate = INT32_MAX; }},
        {"info reply: audioSampleCount -1 (must be at least 0)", [](SharedBlock& b) { b.audioSampleCount = -1; }},
        {"info reply: audioSampleCount 2147483647 (must be at most 160160, the audio of 100 frames)",
         [](SharedBlock& b) { b.audioSampleCount = INT32_MAX; }},
        {"info reply: audioSampleCount 160161 (must be at most 160160, the audio of 100 frames)",
         [](SharedBlock& b) { b.audioSampleCount = 160161; }},
        {"info reply: stereo 2 (must be 0 or 1)", [](SharedBlock& b) { b.stereo = 2; }},
        {"info reply: sixteenBit 255 (must be 0 or 1)", [](SharedBlock& b) { b.sixteenBit = 255; }},
        {"info reply: audioSampleCount 5 (must be 0 when audioRate is 0)",
         [](SharedBlock& b) {
             // stereo and sixteenBit stay 1 here, which is wrong too at a rate of 0; the sample
             // count is checked before them and is the one named.
             b.audioRate = 0;
             b.audioSampleCount = 5;
         }},
        {"info reply: stereo 1 (must be 0 when audioRate is 0)",
         [](SharedBlock& b) {
             b.audioRate = 0;
             // With the count at 0 that check passes, and the next one, on stereo, is reached.
             b.audioSampleCount = 0;
         }},
        {"info reply: blockSize 63 (the payload must hold one sample frame of 4 bytes)",
         [](SharedBlock& b) {
             // 63 - 60 leaves 3 bytes of payload, one short of a 16-bit stereo sample frame.
             b.param1 = b.param2 = 63;
             // Without this the picture of 12288 bytes would not fit the tiny payload either, and
             // another fault could be named.
             b.param3 = b.height = 0;
         }},
        {"info reply: rate 1 and scale 1000 give frames of 48000001 samples at audioRate 48000 (must be at most "
         "16777216, the audio a frame may hold)",
         [](SharedBlock& b) {
             // One frame lasts 1000 s, which is 48000 x 1000 = 48000000 samples; the message
             // counts one more than that.
             b.rate = 1;
             b.scale = 1000;
             // The limit on a frame's audio holds even when there are no frames. The sample count
             // has to be 0 with it, as no frames allow no audio.
             b.frameCount = 0;
             b.audioSampleCount = 0;
         }},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.fault);
        Section s;
        c.change(s.block());
        ChannelInfo info;
        info.width = -7;  // a reply that fails leaves the info as it was
        // The section's size is passed apart from the block, so the block's own blockSize can be
        // checked against it and is not taken at its word.
        const ReplyCheck check = readInfoReply(s.block(), section, info);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.ok, std::string(c.fault).empty());
        if (check.ok) {
            EXPECT_EQ(info.blockSize, s.block().param1);
            // The width is handed on as it stands in the block, even the 12288 of the case without
            // video. Whoever asks whether there is a picture has to look at the height as well.
            EXPECT_EQ(info.width, s.block().param3);
            EXPECT_EQ(info.audioSampleCount, s.block().audioSampleCount);
        } else {
            EXPECT_EQ(info.width, -7);
        }
    }
}

// The header check takes the name of the reply and puts it in front of the fault. The magic is
// shown byte by byte, with escapes for bytes that do not print; setting the top byte to 0xFF
// changes the last of the four characters, as the word is stored lowest byte first.
TEST(ClientReplyCheck, EveryReplyKeepsTheMagicTheVersionAndAClearErrorFlag) {
    const InfoCase cases[] = {
        {"", [](SharedBlock&) {}},
        {"", [](SharedBlock& b) { b.magic = sharedMagicGone; }},  // closed right after answering
        {"video reply: magic \\x00\\x00\\x00\\x00 (must be TRNL)", [](SharedBlock& b) { b.magic = 0; }},
        {"video reply: magic TRN\\xFF (must be TRNL)",
         [](SharedBlock& b) { b.magic = sharedMagicOpen | (0xFF << 24); }},
        {"video reply: version 3 (must be 2)", [](SharedBlock& b) { b.version = 3; }},
        {"video reply: version -2147483648 (must be 2)", [](SharedBlock& b) { b.version = INT32_MIN; }},
        {"video reply: errorFlag 1 (must be 0: the server took the request for an illegal one)",
         [](SharedBlock& b) { b.errorFlag = 1; }},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.fault);
        Section s;
        c.change(s.block());
        EXPECT_EQ(checkReplyHeader(s.block(), "video reply").fault, c.fault);
    }
    // checkVersion judges a bare version number, without a reply around it, and has its own
    // wording.
    EXPECT_TRUE(checkVersion(2).ok);
    EXPECT_EQ(checkVersion(3).fault, "the block carries protocol version 3 (this client speaks version 2)");
    EXPECT_EQ(checkVersion(0).fault, "the block carries protocol version 0 (this client speaks version 2)");
}

// rowBytes is checked first, then the product, then the fit. For rows of 2147483647 bytes the
// product with 48 is 103079215056, whose low 32 bits read as -48. The case that writes -48 would
// pass a 32-bit comparison, so the product has to be formed in 64 bits.
TEST(ClientReplyCheck, VideoReplyRowsAndFrameSizeAgreeAndFitThePayload) {
    struct VideoCase {
        int32_t rowBytes, frameBytes;
        const char* fault;
    } cases[] = {
        {256, 256 * 48, ""},
        {2000, 2000 * 32, ""},                                                 // wide rows that fit
        {0, 0, "video reply: rowBytes 0 (must be at least width x 4 = 256)"},  // the block left as the request wrote it
        {-1, -48, "video reply: rowBytes -1 (must be at least width x 4 = 256)"},
        {255, 255 * 48, "video reply: rowBytes 255 (must be at least width x 4 = 256)"},
        {INT32_MIN, 0, "video reply: rowBytes -2147483648 (must be at least width x 4 = 256)"},
        {INT32_MAX, -48, "video reply: frameBytes -48 (must be height x rowBytes = 103079215056)"},
        {256, 0, "video reply: frameBytes 0 (must be height x rowBytes = 12288)"},
        {256, 256 * 48 + 1, "video reply: frameBytes 12289 (must be height x rowBytes = 12288)"},
        {256, INT32_MAX, "video reply: frameBytes 2147483647 (must be height x rowBytes = 12288)"},
        {2048, 2048 * 48, "video reply: frameBytes 98304 (must fit the payload of 65476 bytes)"},
    };
    ChannelInfo info;
    info.width = 64;
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.fault);
        // 32 rows of 2000 bytes are 64000 and fit the payload of 65476; with 48 rows they would be
        // 96000 and would not.
        info.height = c.rowBytes == 2000 ? 32 : 48;
        Section s;
        s.block().param2 = c.rowBytes;
        s.block().param3 = c.frameBytes;
        FrameShape shape;
        const ReplyCheck check = readVideoReply(s.block(), info, section - sharedHeaderBytes, shape);
        EXPECT_EQ(check.fault, c.fault);
        // A reply that does not pass leaves rowBytes at 0, so no half-checked shape comes out.
        EXPECT_EQ(shape.rowBytes, check.ok ? c.rowBytes : 0);
    }
}

// The payload is divided by the size of a sample frame and rounded down: 4036 / 4 = 1009 for
// 16-bit stereo, 4036 / 1 for 8-bit mono.
TEST(ClientReplyCheck, AudioRequestsFitThePayload) {
    ChannelInfo info;
    info.stereo = 1;
    info.sixteenBit = 1;
    EXPECT_EQ(audioChunkSamples(info, 4036), 1009);  // less than the 1920 samples of a frame at 25 fps
    info.stereo = 0;
    info.sixteenBit = 0;
    EXPECT_EQ(audioChunkSamples(info, 4036), 4036);
    // 2^31 samples of one byte would be one more than a request's 32-bit count can hold, so the
    // result is capped.
    EXPECT_EQ(audioChunkSamples(info, size_t{1} << 31), INT32_MAX);
}

// The exit codes are printed once, in the top-level help; a command's help
// points there instead of repeating them.
TEST(ClientReplyCheck, HelpNamesTheExitCodeOfAReplyThatIsNotValid) {
    // The number is written out in the help text as well, so the constant and the text have to
    // change together.
    EXPECT_EQ(exitBadReply, 6);
    const std::string top = parseCommandLine({"--help"}).text;
    EXPECT_NE(top.find("6 the server's reply is not valid"), std::string::npos) << top;
    EXPECT_NE(top.find("names: NAME is what the status window shows"), std::string::npos) << top;
    for (const char* command : {"pull", "info", "verify"}) {
        // Each command's help must have the pointer to the top-level help and must not have the
        // line itself, so both searches are needed.
        const std::string text = parseCommandLine({command, "--help"}).text;
        EXPECT_EQ(text.find("6 the server's reply is not valid"), std::string::npos) << command << "\n" << text;
        EXPECT_NE(text.find("exit codes, how the client waits and the names it takes: tarnello-client.exe --help"),
                  std::string::npos)
            << command << "\n"
            << text;
    }
}

}  // namespace
