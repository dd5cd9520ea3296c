// The outbox and its waker: one wake-up per poll however many entries it added, positions kept in
// order within a bounded ring, and nothing kept for a broker that is not connected.
#include <gtest/gtest.h>

#include <cstdint>

#include <poll.h>

#include "outbox.h"
#include "waker.h"

using namespace sarnel_mqtt;

namespace {

// How many times the waker's descriptor was written since it was last read (0: not readable).
std::uint64_t Wakes(const Waker& waker) {
    pollfd fd{waker.fd(), POLLIN, 0};
    if (poll(&fd, 1, 0) != 1) {
        return 0;
    }
    std::uint64_t count = 0;
    EXPECT_EQ(read(waker.fd(), &count, sizeof count), static_cast<ssize_t>(sizeof count));
    return count;
}

Position At(double t) {
    return Position{t, {static_cast<std::int32_t>(t), 0, 0}};
}

} // namespace

TEST(Outbox, OnePollOfManyCardsWakesTheMqttThreadOnce) {
    Waker waker;
    Outbox a(waker);
    Outbox b(waker);
    a.set_connected(true);
    b.set_connected(true);
    for (int i = 0; i < 16; ++i) {
        a.add_positions(At(i));
        b.add_positions(At(i));
        a.set_retained(Retained::kStatus, std::to_string(i));
    }
    EXPECT_EQ(Wakes(waker), 0u); // marked only, until the poll is over
    waker.notify();
    waker.notify(); // the MQTT thread has not taken the first yet
    EXPECT_EQ(Wakes(waker), 1u);

    waker.taken();
    Outbox::Work work;
    a.take(work);
    EXPECT_EQ(work.positions.size(), 16u);
    EXPECT_EQ(work.retained.size(), 1u);
    waker.notify(); // nothing new since
    EXPECT_EQ(Wakes(waker), 0u);
    a.set_retained(Retained::kStatus, "15"); // unchanged: no work
    waker.notify();
    EXPECT_EQ(Wakes(waker), 0u);
    a.add_positions(At(99));
    waker.notify();
    EXPECT_EQ(Wakes(waker), 1u);
}

TEST(Outbox, PositionsKeepTheirOrderAndTheNewestWhenTheRingIsFull) {
    Waker waker;
    Outbox box(waker);
    box.add_positions(At(-1)); // not connected: no reader for it
    box.set_connected(true);
    const std::size_t n = Outbox::kMaxPositions + 5;
    for (std::size_t i = 0; i < n; ++i) {
        box.add_positions(At(static_cast<double>(i)));
    }
    Outbox::Work work;
    box.take(work);
    ASSERT_EQ(work.positions.size(), Outbox::kMaxPositions);
    EXPECT_EQ(work.positions.front().t, 5.0);
    EXPECT_EQ(work.positions.back().t, static_cast<double>(n - 1));
    box.take(work);
    EXPECT_TRUE(work.positions.empty());
    box.add_positions(At(7));
    box.set_connected(false); // a lost connection drops what waited
    box.set_connected(true);
    box.take(work);
    EXPECT_TRUE(work.positions.empty());
}
