// Sample times at a steady rate: absolute deadlines on the monotonic clock, so no drift builds up.
#pragma once

#include <cstdint>

namespace sarnel_cli {

std::int64_t monotonic_ns();

// Deadline k is start + k × period. After a late sample the next one is taken at once, but
// deadlines that have passed entirely are skipped (counted as missed), so there is no burst.
class SteadyRate {
public:
    explicit SteadyRate(std::int64_t period_ns); // deadline 0 is now
    // The deadline the next call of next() sleeps for (chosen on the first call after a sample).
    std::int64_t upcoming_ns();
    // Sleeps until the next deadline (clock_nanosleep, TIMER_ABSTIME). Returns the time of waking,
    // or -1 when a signal cut the sleep short (the caller checks its stop flag and may call again).
    std::int64_t next();
    std::int64_t start_ns() const { return start_; }
    std::int64_t deadline_ns() const { return start_ + index_ * period_; } // of the sample next() gave
    std::int64_t index() const { return index_; }                          // its deadline number
    std::uint64_t missed() const { return missed_; }

private:
    std::int64_t period_;
    std::int64_t start_;
    std::int64_t index_ = -1;  // the deadline of the last sample; -1 before the first
    std::int64_t pending_ = 0; // the deadline next() sleeps for
    bool chosen_ = false;      // pending_ is fixed (a sleep for it was cut short)
    std::uint64_t missed_ = 0;
};

} // namespace sarnel_cli
