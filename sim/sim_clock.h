// Millisecond clocks for the simulated card: the monotonic clock, and the interface tests replace.
#pragma once

#include <cstdint>
#include <ctime>

namespace cardsim {

// Milliseconds on a clock that never goes backwards; the origin is arbitrary.
using Millis = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Millis Now_Ms() const = 0;
};

class SteadyClock final : public Clock {
public:
    Millis Now_Ms() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};

} // namespace cardsim
