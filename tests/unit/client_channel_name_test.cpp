// The names users type for a channel, made into the name the plug-in serves.
#include <gtest/gtest.h>

#include <string>

#include "client/cli/channel_name.h"

namespace {

TEST(ChannelName, TypedNamesBecomeThePluginsName) {
    struct Case {
        const char* typed;
        const char* channel;
    };
    const Case cases[] = {
        {"clip.avi0", "clip.avi0"},
        {"Clip.AVI0", "clip.avi0"},                 // A to Z lowered, as the plug-in lowers them
        {"IPCSource(\"clip.avi0\")", "clip.avi0"},  // the status window's line, pasted
        {"IPCSource(clip.avi0)", "clip.avi0"},      // the same as cmd.exe passes it
        {"  ipcsource(\"My Clip.avi1\") ", "my clip.avi1"},
        {"\xC9t\xE9 Clip.avi0", "\xC9t\xE9 clip.avi0"},          // bytes outside A to Z kept (Latin-1 text)
        {"IPCSource()", "ipcsource()"},                          // nothing inside: taken as typed
        {"IPCSource(\"clip.avi0\"", "ipcsource(\"clip.avi0\""},  // not closed: as typed
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(channelNameOf(c.typed), c.channel) << c.typed;
}

TEST(ChannelName, StatusWindowLinesNameTheirChannel) {
    EXPECT_EQ(channelOfCommandLine("IPCSource(\"clip.avi0\")"), "clip.avi0");
    EXPECT_EQ(channelOfCommandLine("IPCSource(\"a b.avi1\")"), "a b.avi1");
    EXPECT_EQ(channelOfCommandLine(""), "");
    EXPECT_EQ(channelOfCommandLine("IPCSource(\"\")"), "");
    EXPECT_EQ(channelOfCommandLine("something else"), "");
    EXPECT_EQ(channelList({}), "none");
    EXPECT_EQ(channelList({"clip.avi0", "intro.avi0"}), "clip.avi0, intro.avi0");
}

}  // namespace
