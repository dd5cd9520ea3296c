// Waiting on the status word: reads at absolute deadlines 10 ms apart however long a read takes, the
// condition, the time-out and a stop signal, on a clock the test moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "status_wait.h"
#include "tests/common/fake_clock.h"

using namespace sarnel_cli;
using sarnel_test::FakeClock;

namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Outcome {
    std::vector<std::int64_t> readsAtMs; // since the start
    std::string failure;                 // "" when the condition held
    std::uint32_t status = 0;
};

// Follows a status word that counts the reads (1, 2, ...), each read taking `readMs`.
Outcome Follow(double timeoutS, std::int64_t readMs, std::uint32_t doneAt, std::uint32_t stopAt = 0) {
    FakeClock clock;
    const std::int64_t start = clock.now;
    Outcome outcome;
    std::uint32_t reads = 0;
    try {
        outcome.status = follow_status(
            clock, timeoutS, "thing",
            [&] {
                outcome.readsAtMs.push_back((clock.now - start) / kMs);
                clock.Advance(readMs * kMs);
                return ++reads;
            },
            [&](std::uint32_t status) { return status == doneAt; },
            [&](std::uint32_t status) {
                if (status == stopAt) {
                    sarnel_common::StopSignals::request();
                }
            });
    } catch (const sarnel_common::Failure& e) {
        outcome.failure = e.what();
    }
    sarnel_common::StopSignals::clear();
    return outcome;
}

} // namespace

TEST(StatusWait, ReadsOnAbsoluteDeadlinesUntilTheConditionTheTimeOutOrAStop) {
    struct Case {
        const char* what;
        double timeoutS;
        std::int64_t readMs;
        std::uint32_t doneAt;
        std::uint32_t stopAt;
        std::vector<std::int64_t> readsAtMs;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"done at the third read", 10, 0, 3, 0, {0, 10, 20}, ""},
        // A read of 3 ms does not push the next ones back (relative sleeps would read at 13, 26, ...).
        {"slow reads keep the pace", 10, 3, 4, 0, {0, 10, 20, 30}, ""},
        // A read longer than the period: the passed deadlines are skipped, the next read follows at once.
        {"a read longer than the period", 10, 25, 3, 0, {0, 25, 50}, ""},
        {"time-out", 0.05, 0, 0, 0, {0, 10, 20, 30, 40, 50}, "no thing within 0.05 s"},
        {"a stop signal", 10, 0, 0, 2, {0, 10}, "interrupted while waiting for thing"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Follow(c.timeoutS, c.readMs, c.doneAt, c.stopAt);
        EXPECT_EQ(outcome.readsAtMs, c.readsAtMs) << c.what;
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        if (c.failure.empty()) {
            EXPECT_EQ(outcome.status, c.doneAt) << c.what;
        }
    }
}
