// The card model against a hand-moved clock: motion, presets, probe latch, reference searches, I/O.
#include <gtest/gtest.h>

#include <climits>

#include "card_model.h"
#include "card_motion.h"
#include "support/manual_clock.h"

using namespace cardsim;
using cardsim_test::ManualClock;

namespace {

// Each test moves a ManualClock and then queries a CardModel, which learns the time from that
// clock alone. Most tests share the fixture, whose card stands still, so a count changes only
// through a preset, a found mark or a reset. Two tests build a card of their own, one to let the
// counters move and one to switch the probe off. The clock starts at 1000000, and both the probe's
// presses and the times given to At are measured from there.
CardConfig Still_Card() {
    CardConfig c;
    c.moving = false;
    c.probePeriod = 1000; // presses at 500-900, 1500-1900, ...
    c.probePress = 400;
    c.searchTime = 100;
    return c;
}

struct CardModelTest : ::testing::Test {
    // Declared before card because members are initialised in this order and card's initialiser
    // uses the clock.
    ManualClock clock;
    CardModel card{clock, Still_Card()};
    // Sets a time counted from the start, not a step: At(499) followed by At(501) moves the clock
    // by 2 ms.
    void At(Millis t) { clock.Set(1000000 + t); }
};

} // namespace

TEST_F(CardModelTest, StillCountersHoldTheirPresets) {
    EXPECT_EQ(card.Current_Counts(), (Counts{0, 0, 0}));
    EXPECT_TRUE(card.Preset(0, 1000));
    EXPECT_TRUE(card.Preset(1, -1));
    EXPECT_TRUE(card.Preset(2, INT32_MIN));
    At(60000);
    EXPECT_EQ(card.Current_Counts(), (Counts{1000, -1, INT32_MIN}));
}

TEST_F(CardModelTest, PresetOutsideTheAxesChangesNothing) {
    card.Preset(0, 7);
    EXPECT_FALSE(card.Preset(3, 5));
    EXPECT_FALSE(card.Preset(-1, 5));
    EXPECT_EQ(card.Current_Counts(), (Counts{7, 0, 0}));
}

TEST(CardModelMotion, MovingCountersFollowTheMotionFromThePreset) {
    ManualClock clock;
    CardConfig config;
    config.moving = true;
    CardModel card(clock, config);
    EXPECT_EQ(card.Current_Counts(), (Counts{0, 0, 0}));
    clock.Advance(3000);
    const Counts later = card.Current_Counts();
    EXPECT_EQ(later, (Counts{Axis_Motion(0, 3000), Axis_Motion(1, 3000), Axis_Motion(2, 3000)}));
    // Without this the comparison above could pass on a motion that never leaves zero.
    EXPECT_NE(later[0], 0);
    // A preset holds at the moment it is made, and the motion goes on from it, wrapping as a counter.
    card.Preset(0, INT32_MAX);
    EXPECT_EQ(card.Current_Counts()[0], INT32_MAX);
    clock.Advance(1000);
    // The step from 3000 to 4000 ms, subtracted in 64 bits so that it cannot overflow.
    const std::int64_t moved = static_cast<std::int64_t>(Axis_Motion(0, 4000)) - Axis_Motion(0, 3000);
    EXPECT_GT(moved, 0);
    // The sum is formed in 64 bits and wrapped by the cast to 32: a step of 1 would give
    // INT32_MIN.
    EXPECT_EQ(card.Current_Counts()[0],
              static_cast<std::int32_t>(static_cast<std::uint32_t>(INT32_MAX) + moved));
}

TEST_F(CardModelTest, ProbeLatchesAllThreeCountsAtThePressAndHoldsThemUntilReset) {
    card.Preset(0, 11);
    At(499);
    // 0x1F keeps the latch flags and the probe bit and leaves out the search bits (8 to 10) and
    // found bits (12 to 14).
    EXPECT_EQ(card.Status() & 0x1F, 0u);
    At(501);
    EXPECT_EQ(card.Status() & 0x1F, kLatchFlags | kProbeActive);
    card.Preset(0, 22); // after the press: not what was latched
    EXPECT_EQ(card.Latch_Values(), (Counts{11, 0, 0}));
    At(950);
    EXPECT_EQ(card.Status() & 0x1F, kLatchFlags) << "released, flags held";
    EXPECT_EQ(card.Latch_Ext_Values(), (Counts{22, 0, 0})) << "counts at the release";
    card.Preset(0, 33);
    At(1600); // the second press does not overwrite a held latch
    EXPECT_EQ(card.Latch_Values(), (Counts{11, 0, 0}));
    card.Reset_Latch();
    EXPECT_EQ(card.Status() & kLatchFlags, 0u) << "reset mid-press: re-armed for the next press";
    // The third press starts at 2500, when the count is the 33 preset at 950.
    At(2501);
    EXPECT_EQ(card.Status() & 0x1F, kLatchFlags | kProbeActive);
    EXPECT_EQ(card.Latch_Values(), (Counts{33, 0, 0}));
}

TEST_F(CardModelTest, LatchEventsAreFoundAfterALongGapBetweenQueries) {
    card.Reset_Latch();
    // Ten hours are a whole number of 1000 ms periods, so +100 falls between presses and +600
    // inside the one that starts at +500.
    At(10LL * 3600 * 1000 + 100); // ten hours on: the first press latched long ago
    EXPECT_EQ(card.Status() & 0x1F, kLatchFlags);
    card.Reset_Latch();
    At(10LL * 3600 * 1000 + 600);
    EXPECT_EQ(card.Status() & 0x1F, kLatchFlags | kProbeActive);
}

TEST(CardModelProbe, PeriodZeroNeverFires) {
    ManualClock clock;
    CardConfig config = Still_Card();
    config.probePeriod = 0;
    CardModel card(clock, config);
    // Fifty steps of 100 ms cover 5000 ms, in which a period of 1000 would press five times.
    for (int i = 0; i < 50; ++i) {
        clock.Advance(100);
        EXPECT_EQ(card.Status(), 0u);
    }
}

TEST_F(CardModelTest, ReferenceSearchRunsThenFindsItsMarkAndZeroesTheAxis) {
    card.Preset(1, 555);
    At(10);
    EXPECT_TRUE(card.Start_Search(1));
    EXPECT_EQ(card.Status(), 1u << 9);
    // Started at 10 with a search time of 100, the search ends at 110, so 109 is its last
    // millisecond.
    At(109);
    EXPECT_EQ(card.Status(), 1u << 9);
    At(110);
    EXPECT_EQ(card.Status(), 1u << 13);
    EXPECT_EQ(card.Current_Counts(), (Counts{0, 0, 0}));
    // A new search clears the found bit until it finds the mark again.
    card.Start_Search(1);
    EXPECT_EQ(card.Status(), 1u << 9);
    EXPECT_FALSE(card.Start_Search(3));
}

TEST_F(CardModelTest, CancelledSearchFindsNothing) {
    card.Preset(0, 5);
    card.Start_All_Searches();
    EXPECT_EQ(card.Status(), 0x700u);
    At(50);
    EXPECT_TRUE(card.Cancel_Search(0));
    EXPECT_EQ(card.Status(), 0x600u);
    At(200);
    EXPECT_EQ(card.Status(), 0x6000u) << "Y and Z found, X cancelled";
    EXPECT_EQ(card.Current_Counts(), (Counts{5, 0, 0}));
    card.Start_All_Searches();
    card.Cancel_All_Searches();
    // Searches left running since 200 would have found their marks at 300. The next press comes at
    // 500, so the whole word must be zero.
    At(400);
    EXPECT_EQ(card.Status(), 0u);
}

TEST_F(CardModelTest, MarkFoundDuringAPressIsLatchedInOrder) {
    card.Preset(0, 9);
    At(450);
    card.Start_Search(0); // mark at 550, after the press at 500
    // One query has to replay two events in time order. Taking the mark at 550 before the press at
    // 500 would latch 0 instead of 9.
    At(600);
    EXPECT_EQ(card.Latch_Values(), (Counts{9, 0, 0}));
    EXPECT_EQ(card.Current_Counts(), (Counts{0, 0, 0}));
}

TEST_F(CardModelTest, OutputsSwitchByNumberAndByPort) {
    EXPECT_TRUE(card.Set_Output(1, true));
    EXPECT_TRUE(card.Set_Output(8, true));
    // Outputs are numbered from 1 and output n is bit n - 1, so 1 and 8 give 0x01 | 0x80.
    EXPECT_EQ(card.Outputs(), 0x81);
    EXPECT_TRUE(card.Set_Output(1, false));
    EXPECT_EQ(card.Outputs(), 0x80);
    EXPECT_FALSE(card.Set_Output(0, true));
    EXPECT_FALSE(card.Set_Output(9, true));
    EXPECT_EQ(card.Outputs(), 0x80);
    card.Set_Outputs(0x5A);
    EXPECT_EQ(card.Outputs(), 0x5A);
}

TEST_F(CardModelTest, InputsWalkOneBitEveryHalfSecond) {
    EXPECT_EQ(card.Inputs(), 0x0001);
    At(1250);
    // The lit bit is the elapsed time divided by 500, modulo 16: 1250 gives bit 2, 7999 gives bit
    // 15 and 8000 is back at bit 0.
    EXPECT_EQ(card.Inputs(), 0x0004);
    At(7999);
    EXPECT_EQ(card.Inputs(), 0x8000);
    At(8000);
    EXPECT_EQ(card.Inputs(), 0x0001);
}

TEST_F(CardModelTest, ResetRestoresPowerOnStateButKeepsNetworkSettings) {
    card.Preset(2, 42);
    card.Set_Outputs(0xFF);
    card.Set_Lights({1, 2, 3, 4, 5});
    card.Settings().ledMode = 1;
    card.Network().ip = {10, 0, 0, 7};
    card.Start_Search(0);
    // By now the search has found its mark (at 100) and the press at 500 has latched, so the reset
    // has something to clear.
    At(600);
    ASSERT_NE(card.Status(), 0u);
    card.Reset();
    EXPECT_EQ(card.Current_Counts(), (Counts{0, 0, 0}));
    // The probe is held down from 500 to 900 and a reset does not release it, so its bit is left
    // out.
    EXPECT_EQ(card.Status() & ~kProbeActive, 0u);
    EXPECT_EQ(card.Outputs(), 0);
    EXPECT_EQ(card.Lights(), (LightLevels{}));
    EXPECT_EQ(card.Settings().ledMode, 0);
    EXPECT_EQ(card.Network().ip, (std::array<std::uint8_t, 4>{10, 0, 0, 7}));
    EXPECT_EQ(card.Arm_Version(), 0x12);
    EXPECT_EQ(card.Fpga_Version(), 0x21);
}
