// The latch queue: numbering, order through lost connections, acknowledgements, a full queue.
#include <gtest/gtest.h>

#include <vector>

#include "latch_queue.h"

using namespace sarnel_mqtt;

namespace {

LatchEvent EventAt(std::int32_t x) {
    LatchEvent e;
    e.counts = {x, 0, 0};
    return e;
}

// Sends every waiting event (message ids from `firstMid`) and returns their x counts.
std::vector<std::int32_t> SendAll(LatchQueue& q, int firstMid) {
    std::vector<std::int32_t> xs;
    while (auto e = q.next_unsent()) {
        q.mark_sent(e->seq, firstMid++);
        xs.push_back(e->counts[0]);
    }
    return xs;
}

} // namespace

TEST(LatchQueue, NumbersEventsFromOneAndKeepsThemUntilAcknowledged) {
    LatchQueue q(10);
    EXPECT_EQ(q.push(EventAt(10)), 1u);
    EXPECT_EQ(q.push(EventAt(20)), 2u);
    auto first = q.next_unsent();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->seq, 1u);
    EXPECT_EQ(first->counts[0], 10);
    q.mark_sent(1, 100);
    EXPECT_EQ(q.next_unsent()->seq, 2u);
    q.mark_sent(2, 101);
    EXPECT_FALSE(q.next_unsent());
    EXPECT_EQ(q.size(), 2u);
    EXPECT_TRUE(q.acknowledge(100));
    EXPECT_FALSE(q.acknowledge(100)); // only once
    EXPECT_FALSE(q.acknowledge(555)); // another message's id
    EXPECT_EQ(q.size(), 1u);
    EXPECT_TRUE(q.acknowledge(101));
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.push(EventAt(30)), 3u); // numbering goes on
}

TEST(LatchQueue, ALostConnectionSendsTheUnacknowledgedAgainInOrder) {
    LatchQueue q(10);
    for (int i = 1; i <= 5; ++i) {
        q.push(EventAt(i));
    }
    EXPECT_EQ(SendAll(q, 1), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    q.acknowledge(1);
    q.acknowledge(3); // acknowledged out of order
    q.unsend_all();
    EXPECT_EQ(q.in_flight(), 0u);
    q.push(EventAt(6));
    // After the new connection the ids start again: old ids must not match.
    EXPECT_EQ(SendAll(q, 1), (std::vector<std::int32_t>{2, 4, 5, 6}));
    EXPECT_TRUE(q.acknowledge(1));
    EXPECT_EQ(q.size(), 3u);
}

TEST(LatchQueue, AFullQueueDropsTheOldestAndCountsThem) {
    LatchQueue q(3);
    for (int i = 1; i <= 3; ++i) {
        q.push(EventAt(i));
    }
    EXPECT_FALSE(q.has_dropped());
    q.mark_sent(1, 7); // the oldest is on its way, yet it goes too
    q.push(EventAt(4));
    q.push(EventAt(5));
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.in_flight(), 0u);
    EXPECT_FALSE(q.acknowledge(7));
    const auto d = q.take_dropped();
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.first_seq, 1u);
    EXPECT_EQ(d.last_seq, 2u);
    EXPECT_FALSE(q.has_dropped());
    EXPECT_EQ(q.take_dropped().count, 0u);
    EXPECT_EQ(SendAll(q, 1), (std::vector<std::int32_t>{3, 4, 5}));
}

TEST(LatchQueue, HoldsTenThousandByDefault) {
    LatchQueue q;
    for (int i = 0; i < 10001; ++i) {
        q.push(EventAt(i));
    }
    EXPECT_EQ(q.size(), 10000u);
    EXPECT_EQ(q.next_unsent()->seq, 2u);
    EXPECT_EQ(q.take_dropped().count, 1u);
}
