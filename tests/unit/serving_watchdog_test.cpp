// The idle watchdog: which wake-ups the loop handles, when a segment has been
// idle too long, and the counts it shows.
#include <gtest/gtest.h>

#include "native_platform/native_test_hooks.h"
#include "serving/idle_watchdog.h"
#include "settings/compile_settings.h"
#include "doubles/status_window_double.h"

namespace {

constexpr uint32_t request = 0, input = 1, timeout = 258, failed = 0xFFFFFFFFu;

class Watchdog : public testing::Test {
protected:
    void SetUp() override {
        compileSettings().setDefaults();
        compileSettings().timeoutSeconds = 5;
        compileSettings().timeoutEnabled = 1;
        statusdouble::reset();
        // A new second at every step, so that every text reaches its control.
        platform::test::setClock(1000, 0);
    }
    void TearDown() override { platform::test::useRealClock(); }
    bool step(IdleWatchdog& dog, uint32_t code) {
        platform::test::advanceClock(2000);
        return dog.step(code);
    }
};

TEST_F(Watchdog, NothingIsCountedBeforeTheFirstRequest) {
    StatusWindow status;
    IdleWatchdog dog(status);
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(step(dog, timeout));
    EXPECT_EQ(dog.idleCount, 0);
    EXPECT_FALSE(dog.expired());
    EXPECT_TRUE(statusdouble::writes().empty());
}

TEST_F(Watchdog, CountsOneToLimitThenEndsAtTheNextWakeUp) {
    StatusWindow status;
    IdleWatchdog dog(status);
    EXPECT_TRUE(step(dog, request));
    EXPECT_EQ(statusdouble::shown(1011), "0");
    // Every count reaches the control at once, not only at a timed redraw.
    const char* shown[] = {"  1", "  2", "  3", "  4", "  5"};
    for (const char* text : shown) {
        EXPECT_FALSE(dog.step(timeout));  // straight back to waiting
        EXPECT_EQ(statusdouble::shown(1011), text);
    }
    EXPECT_TRUE(dog.expired());
    // Without input the sixth time-out shows 6 and is handled.
    EXPECT_TRUE(step(dog, timeout));
    EXPECT_EQ(statusdouble::shown(1011), "  6");
    EXPECT_TRUE(dog.expired());
}

TEST_F(Watchdog, InputNeitherAddsNorResetsAndARequestResets) {
    StatusWindow status;
    IdleWatchdog dog(status);
    step(dog, request);
    step(dog, timeout);
    step(dog, timeout);
    EXPECT_TRUE(step(dog, input));
    EXPECT_TRUE(step(dog, failed));  // a failed wait is handled like input
    EXPECT_EQ(dog.idleCount, 2);
    EXPECT_FALSE(dog.expired());
    EXPECT_TRUE(step(dog, request));
    EXPECT_EQ(dog.idleCount, 0);
    EXPECT_EQ(statusdouble::shown(1011), "0");
}

TEST_F(Watchdog, DisabledNeverCountsAndLeavesTheControlAlone) {
    compileSettings().timeoutEnabled = 0;
    StatusWindow status;
    IdleWatchdog dog(status);
    EXPECT_TRUE(step(dog, request));
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(step(dog, timeout));
    EXPECT_EQ(dog.armed, 1);
    EXPECT_EQ(dog.idleCount, 0);
    EXPECT_FALSE(dog.expired());
    EXPECT_TRUE(statusdouble::writes().empty());
}

// A stored block may carry a limit the dialog would never give; it must not
// end a segment the watchdog is not counting for.
TEST_F(Watchdog, LimitBelowOneEndsNothingUnlessCounting) {
    for (int32_t limit : {0, -3}) {
        SCOPED_TRACE(limit);
        compileSettings().timeoutSeconds = limit;
        compileSettings().timeoutEnabled = 0;
        StatusWindow off;
        IdleWatchdog disabled(off);
        step(disabled, request);
        EXPECT_TRUE(step(disabled, input));
        EXPECT_FALSE(disabled.expired());
        compileSettings().timeoutEnabled = 1;
        StatusWindow on;
        IdleWatchdog waiting(on);
        EXPECT_TRUE(step(waiting, input));  // before the first request
        EXPECT_FALSE(waiting.expired());
        step(waiting, request);
        EXPECT_TRUE(waiting.expired());
    }
}

TEST_F(Watchdog, CountWiderThanThreeDigitsIsShownWhole) {
    compileSettings().timeoutSeconds = 2000;
    StatusWindow status;
    IdleWatchdog dog(status);
    step(dog, request);
    for (int i = 0; i < 1234; ++i) dog.step(timeout);
    step(dog, timeout);
    EXPECT_EQ(statusdouble::shown(1011), "1235");
}

}  // namespace
