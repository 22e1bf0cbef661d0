// The list command's lines: what a user reads to pick a channel's name and
// to see whether someone is reading it.
#include <gtest/gtest.h>

#include <string>

#include "client/commands/served_list.h"

namespace {

// A rate of 0 also clears the sample count and both format flags, as an info reply without audio
// has them. With sound, 480000 samples at 48000 Hz last 10 s, the same as 250 frames at 25 fps.
ChannelInfo infoOf(int32_t width, int32_t height, int32_t audioRate) {
    ChannelInfo info;
    info.width = width;
    info.height = height;
    info.rate = 25;
    info.scale = 1;
    info.frameCount = 250;
    info.pixelType = 19;
    info.audioRate = audioRate;
    info.audioSampleCount = audioRate > 0 ? 480000 : 0;
    info.stereo = audioRate > 0 ? 1 : 0;
    info.sixteenBit = audioRate > 0 ? 1 : 0;
    return info;
}

TEST(ServedList, OneLinePerExportWithItsPictureSoundAndCounts) {
    struct Case {
        ServedEntry entry;
        const char* line;
    };
    // The entries are filled by position, so a new or moved field in ServedEntry shifts the
    // values. In the last case the channel gave no info: its fourth field, the text of what went
    // wrong, takes the place of the whole description, while the status window's counts are still
    // shown.
    const Case cases[] = {
        {{"clip.avi0", true, infoOf(720, 576, 48000), "", true, 105, 104},
         "clip.avi0: 720x576 at 25/1, 250 frames, audio 480000 samples, 48000 Hz, 16-bit, 2 channel(s); its status "
         "window shows video frame 105, audio frame 104"},
        {{"mute.avi0", true, infoOf(320, 240, 0), "", true, 0, 0},
         "mute.avi0: 320x240 at 25/1, 250 frames, no audio; its status window shows video frame 0, audio frame 0"},
        {{"sound.avi1", true, infoOf(0, 0, 48000), "", false, 0, 0},
         "sound.avi1: no video at 25/1, 250 frames, audio 480000 samples, 48000 Hz, 16-bit, 2 channel(s); no status "
         "window of it found"},
        {{"busy.avi0", false, ChannelInfo(), "busy: no answer within 2 s", true, 7, 7},
         "busy.avi0: busy: no answer within 2 s; its status window shows video frame 7, audio frame 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(servedLine(c.entry), c.line);
}

}  // namespace
