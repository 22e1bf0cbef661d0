// locks: drive_c desktop
// Files the plug-in cannot write. On drive C the client script and the log
// cannot be created where a folder stands at their fixed names (the tests
// run as root, so permission bits would not stop a write); the WAV file
// lies on a full device (Z:\dev\full, where every write fails for want of
// space), on a read-only file (Z:\sys\kernel\notes: not even root may open
// it for writing) or on one whose writes fail (Z:\proc\version). In every
// case serving goes on, the client gets every frame, the user sees exactly
// the WAV writer's messages, and the compile returns 3.
#include <gtest/gtest.h>

#include <string>

#include "fault_export.h"

namespace {

void removeFixedPaths() {
    for (const char* path : {"c:\\part0.trn", "c:\\LogFile0.log", "c:\\LogFile1.log"}) {
        RemoveDirectoryA(path);
        DeleteFileA(path);
    }
}

TEST(FaultFiles, ScriptAndLogThatCannotBeCreatedAreLeftOutSilently) {
    removeFixedPaths();
    ASSERT_TRUE(CreateDirectoryA("c:\\part0.trn", nullptr));
    ASSERT_TRUE(CreateDirectoryA("c:\\LogFile0.log", nullptr));
    fault::Export served("NoDriveC", "script=1 log=1 timeouton=0", "--width 32 --height 24 --first 0 --last 19");
    fault::ClientRun verify = fault::runClient("verify " + served.channel());
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    ASSERT_TRUE(served.clickStop());
    EXPECT_TRUE(served.endsWithResult3(30000)) << served.output();
    EXPECT_FALSE(served.anyMessage()) << served.output();
    EXPECT_FALSE(wintest::fileExists("c:\\LogFile1.log")) << "the log goes nowhere else";
    removeFixedPaths();
}

TEST(FaultFiles, WavOnAFullOrReadOnlyPlaceShowsTheWriterMessagesAndServingGoesOn) {
    struct Row {
        const char* name;
        const char* path;
        size_t creating, writing, closing;  // messages "Error ... wavfile"
    } rows[] = {
        // The header goes to the device at once (a file killed later must
        // hold it) and fails there, so creating tells at once; then every
        // block's write fails and so does the final flush.
        {"full device", "Z:\\dev\\full", 1, 10, 1},
        {"read-only file", "Z:\\sys\\kernel\\notes", 1, 10, 0},
        {"writes fail", "Z:\\proc\\version", 1, 10, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fault::Export served("WavNowhere", std::string("script=0 timeouton=0 wav=1 wavpath=") + wintest::quote(r.path),
                             "--width 32 --height 24 --first 0 --last 9");
        fault::ClientRun frames = fault::runClient("frames " + served.channel() + " --all --verify");
        EXPECT_EQ(frames.exitCode, 0) << frames.output;
        ASSERT_TRUE(served.clickStop());
        EXPECT_TRUE(served.endsWithResult3(60000)) << served.output();
        EXPECT_EQ(served.messages("Error creating wavfile"), r.creating) << served.output();
        EXPECT_EQ(served.messages("Error writing wavfile"), r.writing) << served.output();
        EXPECT_EQ(served.messages("Error closing wavfile"), r.closing) << served.output();
        EXPECT_EQ(served.calls("audio"), wintest::frameRange(0, 9));
    }
}

}  // namespace
