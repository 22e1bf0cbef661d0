// Where the plug-in's audio window stands, from its status window's counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/channel/audio_window.h"

namespace {

TEST(AudioWindow, StatusNumbersAndTheWindowsReach) {
    struct Number {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Number numbers[] = {
        {"   105", true, 105},           {"0", true, 0}, {"    -3", true, -3},
        {"-----------------", false, 0}, {"", false, 0}, {"  12x", false, 0},
    };
    for (const Number& n : numbers) {
        int32_t value = 0;
        EXPECT_EQ(statusNumber(n.text, value), n.ok) << n.text;
        if (n.ok) {
            EXPECT_EQ(value, n.value) << n.text;
        }
    }
    // The window holds the newest frame read and the 25 before it.
    EXPECT_FALSE(behindWindow(74, 99));
    EXPECT_TRUE(behindWindow(73, 99));
    EXPECT_FALSE(behindWindow(0, 25));
    EXPECT_TRUE(behindWindow(0, 26));
    EXPECT_FALSE(behindWindow(0, 0));
    EXPECT_TRUE(behindWindow(INT32_MIN, INT32_MAX));  // 64-bit: no wrap
    // A segment's frame n in the host's numbers, from its last frame shown.
    EXPECT_EQ(hostFrameOf(0, 349, 250), 100);
    EXPECT_EQ(hostFrameOf(10, 99, 100), 10);
    const std::vector<unsigned char> quiet(7680, 0);
    std::vector<unsigned char> sound = quiet;
    sound.back() = 1;
    EXPECT_TRUE(isSilence(quiet.data(), quiet.size()));
    EXPECT_FALSE(isSilence(sound.data(), sound.size()));
    EXPECT_TRUE(isSilence(nullptr, 0));
    const std::string text = behindWindowText(3, 3, 99, 3);
    EXPECT_NE(text.find("frame 3's audio came back as the silence"), std::string::npos) << text;
    EXPECT_NE(text.find("has read up to frame 99"), std::string::npos) << text;
}

}  // namespace
