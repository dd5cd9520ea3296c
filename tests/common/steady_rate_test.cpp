// The steady rate's deadlines on a clock the test moves: on time they follow one another; after a
// stall the passed ones are skipped and counted, with no burst; a wait cut short keeps its deadline.
#include <gtest/gtest.h>

#include <unistd.h>

#include "fake_clock.h"
#include "steady_rate.h"

using sarnel_common::SteadyRate;
using sarnel_test::FakeClock;

namespace {
constexpr std::int64_t kPeriodNs = 2'000'000;
} // namespace

TEST(SteadyRate, DeadlinesFollowThePeriod) {
    FakeClock clock;
    SteadyRate rate(clock, kPeriodNs);
    const std::int64_t start = clock.now;
    EXPECT_EQ(rate.start_ns(), start);
    for (int k = 0; k < 5; ++k) {
        const std::int64_t woke = rate.next();
        ASSERT_GE(woke, 0);
        EXPECT_EQ(rate.index(), k);
        EXPECT_EQ(rate.deadline_ns(), start + k * kPeriodNs);
        EXPECT_EQ(woke, rate.deadline_ns());
        clock.Advance(kPeriodNs / 3); // the poll's own time does not shift the next deadline
    }
    EXPECT_EQ(rate.missed(), 0u);
}

TEST(SteadyRate, AStallSkipsThePassedDeadlinesWithoutABurst) {
    FakeClock clock;
    SteadyRate rate(clock, kPeriodNs);
    ASSERT_GE(rate.next(), 0);
    clock.Advance(10 * kPeriodNs + kPeriodNs / 2); // deadlines 1 to 9 pass entirely
    const std::int64_t late = rate.next();
    EXPECT_EQ(rate.index(), 10);
    EXPECT_EQ(rate.missed(), 9u);
    EXPECT_EQ(late, clock.now) << "a deadline already passed is taken at once";
    EXPECT_EQ(rate.next(), rate.start_ns() + 11 * kPeriodNs) << "the next poll waits for its own deadline";
    EXPECT_EQ(rate.index(), 11);
}

TEST(SteadyRate, AWaitCutShortWaitsForTheSameDeadlineAgain) {
    FakeClock clock;
    SteadyRate rate(clock, kPeriodNs);
    ASSERT_GE(rate.next(), 0);
    int cuts = 2;
    clock.interrupt = [&cuts] { return cuts-- > 0; };
    EXPECT_EQ(rate.next(), -1);
    clock.Advance(kPeriodNs / 2);
    EXPECT_EQ(rate.next(), -1);
    EXPECT_EQ(rate.index(), 0) << "no deadline was used up";
    EXPECT_EQ(rate.next(), rate.start_ns() + kPeriodNs);
    EXPECT_EQ(rate.index(), 1);
    EXPECT_EQ(rate.missed(), 0u);
}

TEST(MonotonicClock, AWakeDescriptorCutsTheWaitShort) {
    sarnel_common::MonotonicClock clock;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    const int fds[] = {-1, ends[0]};
    // A deadline an hour away: only the readable descriptor can end this wait.
    EXPECT_FALSE(clock.wait_until(clock.now_ns() + 3'600'000'000'000, fds));
    EXPECT_TRUE(clock.wait_until(clock.now_ns() - 1, fds)) << "a passed deadline returns at once";
    close(ends[0]);
    close(ends[1]);
}
