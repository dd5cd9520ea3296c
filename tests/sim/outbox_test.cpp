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

Outgoing Reply(Millis now, std::uint8_t tag) {
    return Outgoing{now + kDelay, std::vector<std::uint8_t>(32, tag), {}};
}

std::vector<std::uint8_t> Flush_Tags(Outbox& outbox, Millis now) {
    std::vector<std::uint8_t> tags;
    outbox.Flush(now, [&](const Outgoing& o) { tags.push_back(o.bytes[0]); });
    return tags;
}

} // namespace

TEST(Outbox, AFloodKeepsOnlyTheNewestRepliesAndCountsTheRest) {
    ManualClock clock;
    Outbox outbox(4);
    std::size_t most = 0;
    for (int i = 0; i < 10; ++i) {
        outbox.Push(Reply(clock.Now_Ms(), static_cast<std::uint8_t>(i)));
        most = std::max(most, outbox.Size());
        clock.Advance(1);
    }
    EXPECT_EQ(most, 4u);
    EXPECT_EQ(outbox.Dropped(), 6u);
    // The survivors leave in order, each at its own due time.
    EXPECT_EQ(outbox.Deadline(), 1000000 + 6 + kDelay);
    EXPECT_EQ(Flush_Tags(outbox, clock.Now_Ms() + kDelay), (std::vector<std::uint8_t>{6, 7, 8, 9}));
    EXPECT_EQ(outbox.Size(), 0u);
    EXPECT_EQ(outbox.Dropped(), 6u) << "sending is not dropping";
}

TEST(Outbox, TheDefaultCapacityHoldsUnderAMillionRequests) {
    ManualClock clock;
    Outbox outbox;
    ASSERT_EQ(outbox.Capacity(), kOutboxCapacity);
    for (int i = 0; i < 1000000; ++i) {
        outbox.Push(Reply(clock.Now_Ms(), 0));
        if (i % 100 == 0) {
            clock.Advance(1); // 100 requests a millisecond, far faster than 60 s lets them leave
        }
        ASSERT_LE(outbox.Size(), kOutboxCapacity);
    }
    EXPECT_EQ(outbox.Dropped(), 1000000 - kOutboxCapacity);
}

TEST(Outbox, DropsAreToldOfAtOnceThenAtMostOnceASecond) {
    ManualClock clock;
    Outbox outbox(2);
    EXPECT_EQ(outbox.Drop_Report(clock.Now_Ms()), 0u) << "nothing dropped yet";
    for (std::uint8_t i = 0; i < 3; ++i) {
        outbox.Push(Reply(clock.Now_Ms(), i));
    }
    EXPECT_EQ(outbox.Drop_Report(clock.Now_Ms()), 1u) << "the first drop at once";
    outbox.Push(Reply(clock.Now_Ms(), 3));
    clock.Advance(kDropReportInterval - 1);
    EXPECT_EQ(outbox.Drop_Report(clock.Now_Ms()), 0u) << "within the interval";
    clock.Advance(1);
    EXPECT_EQ(outbox.Drop_Report(clock.Now_Ms()), 2u) << "the running total";
    clock.Advance(5000);
    EXPECT_EQ(outbox.Drop_Report(clock.Now_Ms()), 0u) << "no new drops";
    outbox.Push(Reply(clock.Now_Ms(), 4));
    EXPECT_EQ(outbox.Drop_Report(clock.Now_Ms()), 3u);
}
