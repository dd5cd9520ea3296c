// The steady rate's deadlines: on time they follow one another; after a long stall the passed ones are
// skipped and counted, with no burst to make them up.
#include <gtest/gtest.h>

#include <ctime>

#include "steady_rate.h"

using namespace sarnel_cli;

namespace {

constexpr std::int64_t kPeriodNs = 2'000'000;

void SleepNs(std::int64_t ns) {
    const timespec pause{0, static_cast<long>(ns)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

} // namespace

TEST(SteadyRate, DeadlinesFollowThePeriod) {
    SteadyRate clock(kPeriodNs);
    for (int k = 0; k < 5; ++k) {
        const std::int64_t woke = clock.next();
        ASSERT_GE(woke, 0);
        EXPECT_EQ(clock.index(), k);
        EXPECT_EQ(clock.deadline_ns(), clock.start_ns() + k * kPeriodNs);
        EXPECT_GE(woke, clock.deadline_ns());
    }
    EXPECT_EQ(clock.missed(), 0u);
}

TEST(SteadyRate, AStallSkipsThePassedDeadlinesWithoutABurst) {
    SteadyRate clock(kPeriodNs);
    ASSERT_GE(clock.next(), 0);
    SleepNs(10 * kPeriodNs + kPeriodNs / 2); // at least ten periods: deadlines 1 to 9 pass entirely
    const std::int64_t late = clock.next();
    EXPECT_GE(clock.index(), 10);
    EXPECT_GE(clock.missed(), 9u);
    EXPECT_EQ(clock.missed(), static_cast<std::uint64_t>(clock.index() - 1));
    EXPECT_GE(late, clock.deadline_ns());
    // The next sample waits for its own deadline: no catching up.
    const std::int64_t index = clock.index();
    const std::int64_t next = clock.next();
    EXPECT_EQ(clock.index(), index + 1);
    EXPECT_GE(next, clock.deadline_ns());
}
