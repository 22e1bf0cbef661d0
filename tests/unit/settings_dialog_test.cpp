// The settings dialog's logic on stand-in controls: filling from the record,
// reading back with the time-out clamp, the text limits and the split check.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

#include "resources/resource_ids.h"
#include "settings/settings_dialog_logic.h"

namespace {

// Controls that keep their state in maps; text() cuts like GetWindowTextA.
class FakeControls : public SettingsControls {
public:
    // Looking up an id that was never set inserts false, and likewise an empty text below, so a
    // control nobody filled reads as unchecked or blank.
    bool isChecked(int id) override { return checked[id]; }
    void setChecked(int id, bool value) override { checked[id] = value; }
    // Copies at most capacity - 1 characters plus the terminator: with room for 20, a 25-character
    // text comes back as its first 19. The capacity must be at least 1, since 0 would turn into a
    // huge length and copy the whole text.
    void text(int id, char* out, int capacity) override {
        std::string t = texts[id].substr(0, static_cast<size_t>(capacity - 1));
        std::memcpy(out, t.c_str(), t.size() + 1);
    }
    void setText(int id, const char* value) override { texts[id] = value; }

    // Public so that a test can play the user, changing a control directly between filling and
    // reading back.
    std::map<int, bool> checked;
    std::map<int, std::string> texts;
};

// Returns a separate record by value, so these tests neither read nor disturb the shared one from
// compileSettings().
CompileSettings defaults() {
    CompileSettings s;
    s.setDefaults();
    return s;
}

// Fills the controls from the defaults, lets the test change them, reads back.
template <typename Change>
CompileSettings roundTrip(Change change, CompileSettings start = defaults()) {
    FakeControls controls;
    fillControls(start, controls);
    change(controls);
    // The record that filled the controls also receives the result, so a field that reading back
    // does not assign keeps its starting value.
    readBackControls(controls, start);
    return start;
}

TEST(SettingsDialogLogic, ParseDecimalReadsLeadingNumber) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"45", 45},
        {"  12x", 12},
        {"\t-7", -7},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"1 2", 1},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    // Blanks may lead, but a sign must touch its digits, so "- 3" gives 0. Reading stops at the
    // first other character, and a number too large for 32 bits sticks at the nearest limit
    // instead of wrapping.
    for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(SettingsDialogLogic, TimeoutTextIsClampedToFiveThroughNineHundredNinetyNine) {
    const struct {
        const char* text;
        int32_t seconds;
    } cases[] = {
        {"3", 5},
        {"-7", 5},
        {"abc", 5},
        {"", 5},
        {"4", 5},
        {"5", 5},
        {"45", 45},
        {"999", 999},
        {"1000", 999},
        {"1200", 999},
        {"99999999999999999", 999},
        // Only 19 characters are read: the last digit of this 20-digit text
        // is not seen, leaving 4, which becomes 5.
        {"00000000000000000045", 5},
    };
    for (const auto& c : cases) {
        // Replaces the "90" that filling put there. Text without a number parses as 0 and is then
        // raised to 5 like any other low value, so a blank field does not keep the previous
        // time-out.
        CompileSettings s = roundTrip([&](FakeControls& k) { k.texts[IDC_SET_TIMEOUT] = c.text; });
        EXPECT_EQ(s.timeoutSeconds, c.seconds) << '"' << c.text << '"';
    }
}

TEST(SettingsDialogLogic, SplitTimeIsStoredUnclampedFromItsFirst31Characters) {
    const struct {
        const char* text;
        int32_t seconds;
    } cases[] = {
        {"abc", 0},
        {"-20", -20},
        {"999999", 999999},
        {"12s", 12},
        // 31 zeros and then a 9: the 9 lies beyond the 31 characters read.
        {"00000000000000000000000000000009", 0},
        {"0000000000000000000000000000009", 9},
    };
    for (const auto& c : cases) {
        // Even -20 and 999999 are stored as typed. Refusing them is left to okEndsDialog, which
        // looks at the record after it has been read back.
        CompileSettings s = roundTrip([&](FakeControls& k) { k.texts[IDC_SET_SPLIT_TIME] = c.text; });
        EXPECT_EQ(s.splitSeconds, c.seconds) << '"' << c.text << '"';
    }
}

// The path field has 100 bytes, one of them for the terminator. The 99- and 100-character paths
// sit on either side of that limit: the first is kept whole, the second loses its last character.
TEST(SettingsDialogLogic, WavPathKeepsAtMost99Characters) {
    std::string longPath = "C:\\" + std::string(113, 'w') + ".wav";
    ASSERT_EQ(longPath.size(), 120u);
    for (const std::string& path :
         {std::string(), std::string("D:\\a.wav"), std::string(99, 'p'), std::string(100, 'q'), longPath}) {
        CompileSettings s = roundTrip([&](FakeControls& k) { k.texts[IDC_SET_WAV_PATH] = path; });
        EXPECT_EQ(std::string(s.wavPath), path.substr(0, 99)) << path.size();
    }
}

TEST(SettingsDialogLogic, OkEndsDialogUnlessSplitOnWithTimeOutsideRange) {
    const struct {
        uint8_t splitSource;
        int32_t seconds;
        bool ends;
    } cases[] = {
        {1, 0, false},
        {1, -5, false},
        {1, 999999, false},
        {1, INT32_MIN, false},
        {1, 1, true},
        {1, 998, true},
        {1, 999998, true},
        {0, 0, true},
        {0, -20, true},
        {0, 999999, true},
        // A flag is on only when it equals 1.
        {2, 0, true},
    };
    // With the split on, 1 and 999998 are accepted while 0 and 999999 keep the dialog open. With
    // it off the time is ignored, so a leftover -20 does not stop the user from closing.
    for (const auto& c : cases) {
        CompileSettings s = defaults();
        s.splitSource = c.splitSource;
        s.splitSeconds = c.seconds;
        EXPECT_EQ(okEndsDialog(s), c.ends) << int(c.splitSource) << " " << c.seconds;
    }
}

TEST(SettingsDialogLogic, AudioModeShownAndReadBack) {
    const struct {
        int32_t mode;
        int shown;       // the one checked radio button, 0 for none
        int32_t stored;  // after reading back unchanged controls
    } cases[] = {
        {0, IDC_SET_AUTOSAFE, 0},
        {1, IDC_SET_SAFE, 1},
        {2, IDC_SET_AUTOSMART, 2},
        {3, IDC_SET_AUTOSAFE, 0},
        {7, 0, 7},
        {-1, 0, -1},
    };
    for (const auto& c : cases) {
        CompileSettings s = defaults();
        s.audioMode = c.mode;
        FakeControls controls;
        // Filling must clear buttons as well as set one. For mode 7 nothing gets checked, and a
        // leftover check would then be read back as a different mode.
        controls.checked[IDC_SET_SAFE] = controls.checked[IDC_SET_AUTOSAFE] = true;  // stale state
        fillControls(s, controls);
        for (int id : {IDC_SET_SAFE, IDC_SET_AUTOSMART, IDC_SET_AUTOSAFE}) {
            EXPECT_EQ(controls.checked[id], id == c.shown) << "mode " << c.mode << " button " << id;
        }
        // With no button checked the mode stays as it was, which is how 7 and -1 survive. Mode 3
        // does not: it shares a button with mode 0 and comes back as 0.
        readBackControls(controls, s);
        EXPECT_EQ(s.audioMode, c.stored) << "mode " << c.mode;
    }
}

// Filling from the defaults already checks the button for mode 1. In both cases a second one is
// checked beside it, and the second decides the result: 2, then 0.
TEST(SettingsDialogLogic, LaterRadioButtonWinsWhenSeveralAreChecked) {
    CompileSettings s = roundTrip([](FakeControls& k) {
        k.checked[IDC_SET_SAFE] = true;
        k.checked[IDC_SET_AUTOSMART] = true;
    });
    EXPECT_EQ(s.audioMode, 2);
    s = roundTrip([](FakeControls& k) {
        k.checked[IDC_SET_SAFE] = true;
        k.checked[IDC_SET_AUTOSAFE] = true;
    });
    EXPECT_EQ(s.audioMode, 0);
}

// Pairs each control with its flag through a member pointer, so one loop covers all seven boxes
// with four values each. A flag of 2 or 255 shows as unchecked, and an untouched box turns it into
// 0.
TEST(SettingsDialogLogic, CheckBoxesShowFlagsEqualToOneAndReadBackAsZeroOrOne) {
    const struct {
        int id;
        uint8_t CompileSettings::*flag;
    } boxes[] = {
        {IDC_SET_LOG, &CompileSettings::createLog},       {IDC_SET_TIMEOUT_ON, &CompileSettings::timeoutEnabled},
        {IDC_SET_SCRIPT, &CompileSettings::createScript}, {IDC_SET_SPLIT, &CompileSettings::splitSource},
        {IDC_SET_WAV, &CompileSettings::saveWav},         {IDC_SET_RANDOM, &CompileSettings::randomAccess},
        {IDC_SET_BENCHMARK, &CompileSettings::benchmark},
    };
    for (const auto& box : boxes) {
        for (uint8_t value : {0, 1, 2, 255}) {
            CompileSettings s = defaults();
            s.*box.flag = value;
            FakeControls controls;
            fillControls(s, controls);
            EXPECT_EQ(controls.checked[box.id], value == 1) << box.id << " " << int(value);
            // Each box is bound to its own flag only.
            controls.checked[box.id] = !controls.checked[box.id];
            // Reads into a copy, so that s still holds the values from before the click for the
            // comparison with the other boxes.
            CompileSettings back = s;
            readBackControls(controls, back);
            EXPECT_EQ(back.*box.flag, value == 1 ? 0 : 1) << box.id << " " << int(value);
            for (const auto& other : boxes) {
                if (other.id == box.id) continue;
                // The other flags come from the defaults and are already 0 or 1, so they must
                // return unchanged. Two boxes with swapped flags would fail here.
                uint8_t before = s.*other.flag;
                EXPECT_EQ(back.*other.flag, before == 1 ? 1 : 0) << box.id << " vs " << other.id;
            }
        }
    }
}

TEST(SettingsDialogLogic, TextsShowNumbersInDecimalAndThePath) {
    CompileSettings s = defaults();
    s.timeoutSeconds = 1234;  // shown as stored; only reading back clamps
    s.splitSeconds = -5;
    std::strcpy(s.wavPath, "E:\\out put.wav");
    FakeControls controls;
    fillControls(s, controls);
    EXPECT_EQ(controls.texts[IDC_SET_TIMEOUT], "1234");
    EXPECT_EQ(controls.texts[IDC_SET_SPLIT_TIME], "-5");
    EXPECT_EQ(controls.texts[IDC_SET_WAV_PATH], "E:\\out put.wav");
    // Reads into the same record: 1234 drops to 999 although nobody touched the field, while the
    // split time of -5 has no clamp and stays.
    readBackControls(controls, s);
    EXPECT_EQ(s.timeoutSeconds, 999);
    EXPECT_EQ(s.splitSeconds, -5);
}

TEST(SettingsDialogLogic, UntouchedControlsGiveBackTheDefaults) {
    CompileSettings d = defaults();
    CompileSettings s = roundTrip([](FakeControls&) {});
    // Equal checksums cover the record in one comparison, but differing fields could cancel out,
    // so the main values are also checked one by one. The path's trailing blank must survive as
    // well, so reading back may not trim it.
    EXPECT_EQ(s.settingsChecksum(), d.settingsChecksum());
    EXPECT_STREQ(s.wavPath, "C:\\audio_out.wav ");
    EXPECT_EQ(s.audioMode, 1);
    EXPECT_EQ(s.timeoutSeconds, 90);
    EXPECT_EQ(s.timeoutEnabled, 1);
    EXPECT_EQ(s.createScript, 1);
}

}  // namespace
