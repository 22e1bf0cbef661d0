// The names users type for a channel, made into the name the plug-in serves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/channel/channel_name.h"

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

TEST(ChannelName, TyposSuggestTheServedNamesTheyAreNear) {
    const std::vector<std::string> served = {"clip.avi0", "clip.avi1", "my clip.mov0", "intro.avi0", "a.avi0"};
    struct Case {
        const char* typed;
        std::vector<std::string> suggested;
    };
    const Case cases[] = {
        {"clip.avi", {"clip.avi0", "clip.avi1"}},   // the segment's digit left out: both segments
        {"clip.av0", {"clip.avi0", "clip.avi1"}},   // a letter left out (the other segment two edits away)
        {"clpi.avi0", {"clip.avi0", "clip.avi1"}},  // two letters swapped: that one first
        {"clip.avi2", {"clip.avi0", "clip.avi1"}},  // the wrong segment
        {"myclip.mov0", {"my clip.mov0"}},          // a blank left out
        {"my clip.mp40", {"my clip.mov0"}},         // two letters changed
        {"intro.avi0", {}},                         // served: nothing to suggest
        {"outro.avi0", {"intro.avi0"}},
        {"b.avi0", {"a.avi0"}},
        {"b.av", {}},    // a short name: one edit at most
        {"zzzzzz", {}},  // nothing near
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(nearMatches(c.typed, served), c.suggested) << c.typed;
}

}  // namespace
