// The card model against a hand-moved clock: motion, presets, probe latch, reference searches, I/O.
#include <gtest/gtest.h>

#include <climits>

#include "card_model.h"
#include "card_motion.h"
#include "support/manual_clock.h"

using namespace cardsim;
using cardsim_test::ManualClock;

namespace {

CardConfig still_card() {
    CardConfig c;
    c.moving = false;
    c.probe_period = 1000; // presses at 500-900, 1500-1900, ...
    c.probe_press = 400;
    c.search_time = 100;
    return c;
}

struct CardModelTest : ::testing::Test {
    ManualClock clock;
    CardModel card{clock, still_card()};
    void at(Millis t) { clock.set(1000000 + t); }
};

} // namespace

TEST_F(CardModelTest, StillCountersHoldTheirPresets) {
    EXPECT_EQ(card.counts(), (Counts{0, 0, 0}));
    EXPECT_TRUE(card.preset(0, 1000));
    EXPECT_TRUE(card.preset(1, -1));
    EXPECT_TRUE(card.preset(2, INT32_MIN));
    at(60000);
    EXPECT_EQ(card.counts(), (Counts{1000, -1, INT32_MIN}));
}

TEST_F(CardModelTest, PresetOutsideTheAxesChangesNothing) {
    card.preset(0, 7);
    EXPECT_FALSE(card.preset(3, 5));
    EXPECT_FALSE(card.preset(-1, 5));
    EXPECT_EQ(card.counts(), (Counts{7, 0, 0}));
}

TEST(CardModelMotion, MovingCountersFollowTheMotionFromThePreset) {
    ManualClock clock;
    CardConfig config;
    config.moving = true;
    CardModel card(clock, config);
    EXPECT_EQ(card.counts(), (Counts{0, 0, 0}));
    clock.advance(3000);
    const Counts later = card.counts();
    EXPECT_EQ(later, (Counts{axis_motion(0, 3000), axis_motion(1, 3000), axis_motion(2, 3000)}));
    EXPECT_NE(later[0], 0);
    // A preset holds at the moment it is made, and the motion goes on from it, wrapping as a counter.
    card.preset(0, INT32_MAX);
    EXPECT_EQ(card.counts()[0], INT32_MAX);
    clock.advance(1000);
    const std::int64_t moved = static_cast<std::int64_t>(axis_motion(0, 4000)) - axis_motion(0, 3000);
    EXPECT_GT(moved, 0);
    EXPECT_EQ(card.counts()[0], static_cast<std::int32_t>(static_cast<std::uint32_t>(INT32_MAX) + moved));
}

TEST_F(CardModelTest, ProbeLatchesAllThreeCountsAtThePressAndHoldsThemUntilReset) {
    card.preset(0, 11);
    at(499);
    EXPECT_EQ(card.status() & 0x1F, 0u);
    at(501);
    EXPECT_EQ(card.status() & 0x1F, kLatchFlags | kProbeActive);
    card.preset(0, 22); // after the press: not what was latched
    EXPECT_EQ(card.latch_values(), (Counts{11, 0, 0}));
    at(950);
    EXPECT_EQ(card.status() & 0x1F, kLatchFlags) << "released, flags held";
    EXPECT_EQ(card.latch_ext_values(), (Counts{22, 0, 0})) << "counts at the release";
    card.preset(0, 33);
    at(1600); // the second press does not overwrite a held latch
    EXPECT_EQ(card.latch_values(), (Counts{11, 0, 0}));
    card.reset_latch();
    EXPECT_EQ(card.status() & kLatchFlags, 0u) << "reset mid-press: re-armed for the next press";
    at(2501);
    EXPECT_EQ(card.status() & 0x1F, kLatchFlags | kProbeActive);
    EXPECT_EQ(card.latch_values(), (Counts{33, 0, 0}));
}

TEST_F(CardModelTest, LatchEventsAreFoundAfterALongGapBetweenQueries) {
    card.reset_latch();
    at(10LL * 3600 * 1000 + 100); // ten hours on: the first press latched long ago
    EXPECT_EQ(card.status() & 0x1F, kLatchFlags);
    card.reset_latch();
    at(10LL * 3600 * 1000 + 600);
    EXPECT_EQ(card.status() & 0x1F, kLatchFlags | kProbeActive);
}

TEST(CardModelProbe, PeriodZeroNeverFires) {
    ManualClock clock;
    CardConfig config = still_card();
    config.probe_period = 0;
    CardModel card(clock, config);
    for (int i = 0; i < 50; ++i) {
        clock.advance(100);
        EXPECT_EQ(card.status(), 0u);
    }
}

TEST_F(CardModelTest, ReferenceSearchRunsThenFindsItsMarkAndZeroesTheAxis) {
    card.preset(1, 555);
    at(10);
    EXPECT_TRUE(card.start_search(1));
    EXPECT_EQ(card.status(), 1u << 9);
    at(109);
    EXPECT_EQ(card.status(), 1u << 9);
    at(110);
    EXPECT_EQ(card.status(), 1u << 13);
    EXPECT_EQ(card.counts(), (Counts{0, 0, 0}));
    // A new search clears the found bit until it finds the mark again.
    card.start_search(1);
    EXPECT_EQ(card.status(), 1u << 9);
    EXPECT_FALSE(card.start_search(3));
}

TEST_F(CardModelTest, CancelledSearchFindsNothing) {
    card.preset(0, 5);
    card.start_all_searches();
    EXPECT_EQ(card.status(), 0x700u);
    at(50);
    EXPECT_TRUE(card.cancel_search(0));
    EXPECT_EQ(card.status(), 0x600u);
    at(200);
    EXPECT_EQ(card.status(), 0x6000u) << "Y and Z found, X cancelled";
    EXPECT_EQ(card.counts(), (Counts{5, 0, 0}));
    card.start_all_searches();
    card.cancel_all_searches();
    at(400);
    EXPECT_EQ(card.status(), 0u);
}

TEST_F(CardModelTest, MarkFoundDuringAPressIsLatchedInOrder) {
    card.preset(0, 9);
    at(450);
    card.start_search(0); // mark at 550, after the press at 500
    at(600);
    EXPECT_EQ(card.latch_values(), (Counts{9, 0, 0}));
    EXPECT_EQ(card.counts(), (Counts{0, 0, 0}));
}

TEST_F(CardModelTest, OutputsSwitchByNumberAndByPort) {
    EXPECT_TRUE(card.set_output(1, true));
    EXPECT_TRUE(card.set_output(8, true));
    EXPECT_EQ(card.outputs(), 0x81);
    EXPECT_TRUE(card.set_output(1, false));
    EXPECT_EQ(card.outputs(), 0x80);
    EXPECT_FALSE(card.set_output(0, true));
    EXPECT_FALSE(card.set_output(9, true));
    EXPECT_EQ(card.outputs(), 0x80);
    card.set_outputs(0x5A);
    EXPECT_EQ(card.outputs(), 0x5A);
}

TEST_F(CardModelTest, InputsWalkOneBitEveryHalfSecond) {
    EXPECT_EQ(card.inputs(), 0x0001);
    at(1250);
    EXPECT_EQ(card.inputs(), 0x0004);
    at(7999);
    EXPECT_EQ(card.inputs(), 0x8000);
    at(8000);
    EXPECT_EQ(card.inputs(), 0x0001);
}

TEST_F(CardModelTest, ResetRestoresPowerOnStateButKeepsNetworkSettings) {
    card.preset(2, 42);
    card.set_outputs(0xFF);
    card.set_lights({1, 2, 3, 4, 5});
    card.settings().led_mode = 1;
    card.network().ip = {10, 0, 0, 7};
    card.start_search(0);
    at(600);
    ASSERT_NE(card.status(), 0u);
    card.reset();
    EXPECT_EQ(card.counts(), (Counts{0, 0, 0}));
    EXPECT_EQ(card.status() & ~kProbeActive, 0u);
    EXPECT_EQ(card.outputs(), 0);
    EXPECT_EQ(card.lights(), (LightLevels{}));
    EXPECT_EQ(card.settings().led_mode, 0);
    EXPECT_EQ(card.network().ip, (std::array<std::uint8_t, 4>{10, 0, 0, 7}));
    EXPECT_EQ(card.arm_version(), 0x12);
    EXPECT_EQ(card.fpga_version(), 0x21);
}
