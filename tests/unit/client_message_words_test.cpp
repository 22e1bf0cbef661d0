// The words of the client's messages that are pure text: a request named as
// what it asks for, and an output's failure with the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "client/channel/request_text.h"
#include "client/outputs/output_error.h"
#include "client/outputs/wav_output.h"
#include "common/shared_block.h"

namespace {

TEST(ClientMessageWords, ARequestIsNamedByWhatItAsksFor) {
    struct Case {
        int32_t type;
        int32_t param1;
        const char* text;
    };
    const Case cases[] = {
        {requestVideoFrame, 0, "the request for frame 0"},
        {requestVideoFrame, 60, "the request for frame 60"},
        {requestAudioSamples, 115200, "the request for the audio at sample 115200"},
        {requestStreamInfo, 0, "the request for the stream information"},
        {7, 3, "request type 7"},
        {-5, 0, "request type -5"},
    };
    for (const Case& c : cases) EXPECT_EQ(requestText(c.type, c.param1), c.text);
}

TEST(ClientMessageWords, AnOutputThatCannotBeWrittenSaysWhy) {
    struct Case {
        int error;
        const char* text;
    };
    const Case cases[] = {
        {0, "cannot write x.nut"},
        {ENOENT, "cannot write x.nut: its folder does not exist"},
        {EACCES,
         "cannot write x.nut: access denied (a folder, a read-only file, or a file another program holds open)"},
        {ENOSPC, "cannot write x.nut: the disk is full"},
        {EPIPE, "cannot write x.nut: the program reading the pipe has closed it"},
    };
    for (const Case& c : cases) EXPECT_EQ(cannotWriteText("x.nut", c.error), c.text);
    // Any other error in the run-time's own words.
    EXPECT_EQ(cannotWriteText("x.nut", EROFS), std::string("cannot write x.nut: ") + std::strerror(EROFS));
    errno = 0;
    EXPECT_EQ(outputErrorNow(), EIO) << "a failure always has a reason";
    errno = ENOSPC;
    EXPECT_EQ(outputErrorNow(), ENOSPC);
}

// The WAV file keeps the error of its first failure, for the line that says why.
TEST(ClientMessageWords, AnOutputKeepsTheReasonOfItsFirstFailure) {
    WavOutput missingFolder;
    EXPECT_FALSE(missingFolder.open("/nonexistent-dir/x.wav", 48000, 2, 16));
    EXPECT_EQ(missingFolder.error(), ENOENT);
    // Every write to /dev/full fails as on a full disk.
    WavOutput full;
    EXPECT_FALSE(full.open("/dev/full", 48000, 2, 16));
    EXPECT_EQ(full.error(), ENOSPC);
    EXPECT_FALSE(full.close());
    EXPECT_EQ(full.error(), ENOSPC);
    EXPECT_EQ(WavOutput().error(), 0);
}

TEST(ClientMessageWords, BinaryOnATerminalIsRefusedWithThePipeAndTheFile) {
    EXPECT_EQ(binaryOnTerminalText("pull clip.avi0 --stream -", "--stream"),
              "standard output is a terminal, and the stream is binary; pipe it into an encoder or give a file "
              "(pull clip.avi0 --stream - | ffmpeg -i - ..., or --stream FILE)");
}

}  // namespace
