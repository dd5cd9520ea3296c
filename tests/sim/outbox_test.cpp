// The delayed-reply queue on a hand-moved clock: it never holds more than its capacity, drops the
// oldest replies to make room, counts every drop and tells of them at a bounded rate.
#include <gtest/gtest.h>

#include <vector>

#include "outbox.h"
#include "support/manual_clock.h"

using namespace cardsim;
using namespace cardsim_test;

namespace {

constexpr Millis kDelay = 60000;

Outgoing reply(Millis now, std::uint8_t tag) {
    return Outgoing{now + kDelay, std::vector<std::uint8_t>(32, tag), {}};
}

std::vector<std::uint8_t> flush_tags(Outbox& outbox, Millis now) {
    std::vector<std::uint8_t> tags;
    outbox.flush(now, [&](const Outgoing& o) { tags.push_back(o.bytes[0]); });
    return tags;
}

} // namespace

TEST(Outbox, AFloodKeepsOnlyTheNewestRepliesAndCountsTheRest) {
    ManualClock clock;
    Outbox outbox(4);
    std::size_t most = 0;
    for (int i = 0; i < 10; ++i) {
        outbox.push(reply(clock.now_ms(), static_cast<std::uint8_t>(i)));
        most = std::max(most, outbox.size());
        clock.advance(1);
    }
    EXPECT_EQ(most, 4u);
    EXPECT_EQ(outbox.dropped(), 6u);
    // The survivors leave in order, each at its own due time.
    EXPECT_EQ(outbox.deadline(), 1000000 + 6 + kDelay);
    EXPECT_EQ(flush_tags(outbox, clock.now_ms() + kDelay), (std::vector<std::uint8_t>{6, 7, 8, 9}));
    EXPECT_EQ(outbox.size(), 0u);
    EXPECT_EQ(outbox.dropped(), 6u) << "sending is not dropping";
}

TEST(Outbox, TheDefaultCapacityHoldsUnderAMillionRequests) {
    ManualClock clock;
    Outbox outbox;
    ASSERT_EQ(outbox.capacity(), kOutboxCapacity);
    for (int i = 0; i < 1000000; ++i) {
        outbox.push(reply(clock.now_ms(), 0));
        if (i % 100 == 0) {
            clock.advance(1); // 100 requests a millisecond, far faster than 60 s lets them leave
        }
        ASSERT_LE(outbox.size(), kOutboxCapacity);
    }
    EXPECT_EQ(outbox.dropped(), 1000000 - kOutboxCapacity);
}

TEST(Outbox, DropsAreToldOfAtOnceThenAtMostOnceASecond) {
    ManualClock clock;
    Outbox outbox(2);
    EXPECT_EQ(outbox.drop_report(clock.now_ms()), 0u) << "nothing dropped yet";
    for (std::uint8_t i = 0; i < 3; ++i) {
        outbox.push(reply(clock.now_ms(), i));
    }
    EXPECT_EQ(outbox.drop_report(clock.now_ms()), 1u) << "the first drop at once";
    outbox.push(reply(clock.now_ms(), 3));
    clock.advance(kDropReportInterval - 1);
    EXPECT_EQ(outbox.drop_report(clock.now_ms()), 0u) << "within the interval";
    clock.advance(1);
    EXPECT_EQ(outbox.drop_report(clock.now_ms()), 2u) << "the running total";
    clock.advance(5000);
    EXPECT_EQ(outbox.drop_report(clock.now_ms()), 0u) << "no new drops";
    outbox.push(reply(clock.now_ms(), 4));
    EXPECT_EQ(outbox.drop_report(clock.now_ms()), 3u);
}
