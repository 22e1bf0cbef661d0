// The list command: every export being served now, one line each, as a user
// reads it to pick a channel's name and to see whether someone reads it.
// The real client against two stand-in hosts serving the real plug-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/serving_client.h"
#include "support/test_support.h"

namespace {

using wintest::ClientRun;
using wintest::runClient;

// The list's output once its line of `channel` holds `text`; the last output
// when it never does within timeoutMs (the counts are redrawn every few seconds).
std::string listShowing(const std::string& channel, const std::string& text, int timeoutMs) {
    std::string output;
    for (int waited = 0; waited <= timeoutMs; waited += 250) {
        ClientRun r = runClient("list");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        output = r.output;
        const size_t line = output.find(channel + ": ");
        if (line != std::string::npos &&
            output.substr(line, output.find('\n', line) - line).find(text) != std::string::npos) {
            return output;
        }
        Sleep(250);
    }
    return output;
}

TEST(ClientList, EachExportServedNowOnALineWithItsPictureSoundAndCounts) {
    wintest::ServingHost sound("list_sound", "timeouton=1 timeout=600",
                               "--width 32 --height 24 --first 0 --last 9 --output C:\\Exports\\ListSound.avi");
    wintest::ServingHost quiet("list_quiet",
                               "timeouton=1 timeout=600 wav=1 wavpath=" +
                                   wintest::quote(wintest::scratchDir("list_quiet_wav") + "\\quiet.wav"),
                               "--width 64 --height 48 --first 0 --last 19 --output C:\\Exports\\ListQuiet.avi");
    for (const char* channel : {"listsound.avi0", "listquiet.avi0"}) {
        wintest::ChannelClient ready;
        ASSERT_TRUE(ready.connect(channel));
    }
    ClientRun read = runClient("frames listsound.avi0 --list 0,1,2,3,4");
    ASSERT_EQ(read.exitCode, 0) << read.output;

    const std::string shown = listShowing("listsound.avi0", "video frame 4, audio frame", 30000);
    EXPECT_NE(shown.find("listsound.avi0: 32x24 at 25/1, 10 frames, audio 19200 samples, 48000 Hz, 16-bit, 2 "
                         "channel(s); its status window shows video frame 4, audio frame "),
              std::string::npos)
        << shown;
    // While its audio goes to a WAV file the plug-in serves none.
    EXPECT_NE(shown.find("listquiet.avi0: 64x48 at 25/1, 20 frames, no audio; its status window shows video frame"),
              std::string::npos)
        << shown;
    EXPECT_NE(sound.finish().find("compile result 3"), std::string::npos);
    EXPECT_NE(quiet.finish().find("compile result 3"), std::string::npos);

    // Served no more: off the list.
    ClientRun after = runClient("list");
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_EQ(after.output.find("listsound.avi0"), std::string::npos) << after.output;
    EXPECT_EQ(after.output.find("listquiet.avi0"), std::string::npos) << after.output;
}

TEST(ClientList, TakesNoName) {
    ClientRun r = runClient("list clip.avi0");
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("unexpected word clip.avi0"), std::string::npos) << r.output;
}

}  // namespace
