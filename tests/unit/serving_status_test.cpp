// The status window's text slots and its two-second redraw clock, seen
// through the texts that reach the controls.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "native_platform/native_test_hooks.h"
#include "serving/status_window.h"
#include "doubles/status_window_double.h"

namespace {

using Writes = std::vector<std::pair<int, std::string>>;

// The clock stands at 5000 ms while a new StatusWindow has lastRedraw at 0, so its first redraw is
// already due: setText stores the text, then ticks, and that tick writes it. Tests that need texts
// held back use up this first redraw or set lastRedraw to 5000 themselves.
class StatusSlots : public testing::Test {
protected:
    void SetUp() override {
        statusdouble::reset();
        platform::test::setClock(5000, 0);
    }
    // The test clock is not part of the fixture object, so it has to be handed back here or later
    // tests would see time stand still.
    void TearDown() override { platform::test::useRealClock(); }
};

TEST_F(StatusSlots, FirstSetTextAfterShowRedrawsAtOnce) {
    StatusWindow status;
    status.show();
    EXPECT_TRUE(statusdouble::writes().empty());  // nothing changed yet
    status.setText("IPCSource(\"clip.avi0\")", 1000);
    EXPECT_EQ(statusdouble::writes(), (Writes{{1000, "IPCSource(\"clip.avi0\")"}}));
    EXPECT_EQ(status.lastRedraw, 5000);
}

TEST_F(StatusSlots, TextsWithinTwoSecondsWaitForTheNextTimedRedrawAndOnlyTheLastShows) {
    StatusWindow status;
    status.setText("    10", 1010);  // first tick: lastRedraw was 0
    statusdouble::writes().clear();
    platform::test::advanceClock(1999);  // the seconds clock moved on by one
    status.setText("    11", 1010);
    status.setText("    12", 1010);
    status.tick();
    EXPECT_TRUE(statusdouble::writes().empty());
    platform::test::advanceClock(1);  // and now by two
    status.tick();
    EXPECT_EQ(statusdouble::writes(), (Writes{{1010, "    12"}}));
    status.tick();
    EXPECT_EQ(statusdouble::writes().size(), 1u);
}

TEST_F(StatusSlots, RedrawWritesChangedSlotsInItsOrderOnly) {
    StatusWindow status;
    // Equal to the clock, so no tick inside setText is due. The six texts wait for refresh, which
    // writes without looking at the time.
    status.lastRedraw = 5000;
    for (int id : {1000, 1012, 1039, 1010, 1008, 1011}) status.setText(std::to_string(id).c_str(), id);
    EXPECT_TRUE(statusdouble::writes().empty());
    status.refresh();
    EXPECT_EQ(statusdouble::writes(),
              (Writes{{1011, "1011"}, {1008, "1008"}, {1010, "1010"}, {1039, "1039"}, {1000, "1000"}, {1012, "1012"}}));
    statusdouble::writes().clear();
    // The first refresh cleared the changed marks, so this one finds nothing to write.
    status.refresh();
    EXPECT_TRUE(statusdouble::writes().empty());
}

TEST_F(StatusSlots, SameTextAgainIsWrittenAgain) {
    StatusWindow status;
    status.setText("     0", 1012);
    platform::test::advanceClock(2000);
    // The redraw is due again at 7000 ms. The slot counts as changed although its text is equal,
    // because setText does not compare.
    status.setText("     0", 1012);
    EXPECT_EQ(statusdouble::writes(), (Writes{{1012, "     0"}, {1012, "     0"}}));
}

TEST_F(StatusSlots, UnknownIdStoresNothingButStillTicks) {
    StatusWindow status;
    status.lastRedraw = 5000;
    status.setText("    42", 1010);
    platform::test::advanceClock(3000);
    // No slot has the id 1030, yet the call ticks at 8000 ms and so brings out the text that 1010
    // has held since 5000.
    status.setText("ignored", 1030);
    EXPECT_EQ(statusdouble::writes(), (Writes{{1010, "    42"}}));
}

TEST_F(StatusSlots, LongTextsAreCutToTheSlot) {
    StatusWindow status;
    // The text has 11 + 400 + 2 = 413 characters, so it is cut only while statusSlotCapacity is at
    // most 413. One place of the slot is kept for the closing zero.
    std::string command = "IPCSource(\"" + std::string(400, 'c') + "\")";
    status.setText(command.c_str(), 1000);
    ASSERT_EQ(statusdouble::writes().size(), 1u);
    EXPECT_EQ(statusdouble::writes()[0].second, command.substr(0, statusSlotCapacity - 1));
}

}  // namespace
