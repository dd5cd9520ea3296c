// The probe events shown: in order, one per latch-ack edge or per poll.
#include <gtest/gtest.h>

#include <deque>

#include "latch_steps.h"

namespace {

// LatchSteps over a queue, as the card keeper's: step() shows the next event when ready.
class Steps {
public:
    void push(const sarnel_hal::LatchEvent& event) { queue_.push_back(event); }
    bool step(bool ack_linked, bool ack) {
        if (!steps_.ready(ack_linked, ack) || queue_.empty()) {
            return false;
        }
        steps_.show(queue_.front());
        queue_.pop_front();
        return true;
    }
    const sarnel_hal::LatchEvent& shown() const { return steps_.shown(); }
    std::uint32_t count() const { return steps_.count(); }

private:
    sarnel_hal::LatchSteps steps_;
    std::deque<sarnel_hal::LatchEvent> queue_;
};

sarnel_hal::LatchEvent Event(int x) {
    sarnel_hal::LatchEvent e;
    e.counts[0] = x;
    e.counts[1] = -x;
    e.counts[2] = 2 * x;
    return e;
}

// Without a signal on latch-ack, each poll shows the next event; the ack level does not matter.
TEST(LatchSteps, UnlinkedShowsOnePerPoll) {
    Steps steps;
    for (int i = 1; i <= 3; ++i) {
        steps.push(Event(i));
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
    Steps steps;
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
    Steps steps;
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
    Steps steps;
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

} // namespace
