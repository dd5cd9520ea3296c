// The probe-event queue: bounded, in order, one event shown per latch-ack edge or per poll.
#include <gtest/gtest.h>

#include "latch_steps.h"

namespace {

sarnel_hal::LatchEvent Event(int x) {
    sarnel_hal::LatchEvent e;
    e.counts[0] = x;
    e.counts[1] = -x;
    e.counts[2] = 2 * x;
    return e;
}

// Without a signal on latch-ack, each poll shows the next event; the ack level does not matter.
TEST(LatchSteps, UnlinkedShowsOnePerPoll) {
    sarnel_hal::LatchSteps steps(8);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(steps.push(Event(i)));
    }
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(steps.step(false, i == 2));
        EXPECT_EQ(steps.shown().counts[0], i);
        EXPECT_EQ(steps.shown().counts[1], -i);
        EXPECT_EQ(steps.shown().counts[2], 2 * i);
        EXPECT_EQ(steps.count(), static_cast<std::uint32_t>(i));
    }
    EXPECT_FALSE(steps.step(false, false));
    EXPECT_EQ(steps.count(), 3u);
    EXPECT_EQ(steps.shown().counts[0], 3);
}

// Linked: the first event shows at once, each next one on a rising edge, never on a held level.
TEST(LatchSteps, LinkedStepsOnRisingEdges) {
    sarnel_hal::LatchSteps steps(8);
    for (int i = 1; i <= 3; ++i) {
        steps.push(Event(i));
    }
    const struct {
        bool ack;
        int shown;
    } kPolls[] = {
        {false, 1}, {false, 1}, {true, 2}, {true, 2}, {true, 2}, {false, 2}, {true, 3}, {false, 3}, {true, 3},
    };
    for (const auto& poll : kPolls) {
        steps.step(true, poll.ack);
        EXPECT_EQ(steps.shown().counts[0], poll.shown);
        EXPECT_EQ(steps.count(), static_cast<std::uint32_t>(poll.shown));
    }
}

// An edge while the queue is empty frees the slot: the next event shows as soon as it arrives.
TEST(LatchSteps, EdgeOnEmptyQueueShowsTheNextArrivalAtOnce) {
    sarnel_hal::LatchSteps steps(8);
    steps.push(Event(1));
    EXPECT_TRUE(steps.step(true, false));
    EXPECT_FALSE(steps.step(true, true)); // acknowledged, nothing waiting
    steps.push(Event(2));
    EXPECT_TRUE(steps.step(true, true)); // no new edge needed
    EXPECT_EQ(steps.shown().counts[0], 2);
    steps.push(Event(3));
    EXPECT_FALSE(steps.step(true, true)); // 2 waits for its own edge
    EXPECT_FALSE(steps.step(true, false));
    EXPECT_TRUE(steps.step(true, true));
    EXPECT_EQ(steps.shown().counts[0], 3);
}

// Unlinking mid-way goes on one per poll; linking again holds the event shown from then on.
TEST(LatchSteps, LinkChangesTakeEffectAtThePoll) {
    sarnel_hal::LatchSteps steps(8);
    for (int i = 1; i <= 4; ++i) {
        steps.push(Event(i));
    }
    EXPECT_TRUE(steps.step(true, false));  // 1
    EXPECT_FALSE(steps.step(true, false)); // held
    EXPECT_TRUE(steps.step(false, false)); // 2
    EXPECT_TRUE(steps.step(false, false)); // 3
    EXPECT_FALSE(steps.step(true, false)); // linked: 3, shown before the link, is held
    EXPECT_FALSE(steps.step(true, false));
    EXPECT_TRUE(steps.step(true, true)); // 4
    EXPECT_EQ(steps.shown().counts[0], 4);
}

// Bounded: a full queue refuses, keeps what it has in order, and takes again once there is room;
// the ring wraps around without mixing events up.
TEST(LatchSteps, FullQueueRefusesAndKeepsOrder) {
    sarnel_hal::LatchSteps steps(3);
    int next_in = 1;
    int next_out = 1;
    for (int round = 0; round < 5; ++round) {
        while (steps.push(Event(next_in))) {
            ++next_in;
        }
        EXPECT_TRUE(steps.full());
        EXPECT_EQ(steps.size(), 3u);
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(steps.step(false, false));
            EXPECT_EQ(steps.shown().counts[0], next_out++);
        }
    }
    while (steps.step(false, false)) {
        EXPECT_EQ(steps.shown().counts[0], next_out++);
    }
    EXPECT_EQ(next_out, next_in);
    EXPECT_EQ(steps.count(), static_cast<std::uint32_t>(next_in - 1));
}

} // namespace
