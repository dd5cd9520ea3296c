// A clock the test moves: waits jump to their deadline at once, so no test sleeps on the real clock.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "steady_rate.h"

namespace sarnel_test {

class FakeClock : public sarnel_common::Clock {
public:
    std::int64_t now_ns() override { return now; }
    // A wait ends at its deadline (time jumps there) unless `interrupt` says it is cut short first.
    bool wait_until(std::int64_t deadlineNs, std::span<const int>) override {
        ++waits;
        if (interrupt && interrupt()) {
            return false;
        }
        if (deadlineNs > now) {
            now = deadlineNs;
        }
        return true;
    }
    void Advance(std::int64_t ns) { now += ns; }

    std::int64_t now = 1'000'000'000;
    int waits = 0;
    std::function<bool()> interrupt;
};

} // namespace sarnel_test
