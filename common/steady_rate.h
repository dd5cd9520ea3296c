// Poll times at a steady rate: absolute deadlines on a clock that tests replace, so no drift builds up.
#pragma once

#include <cstdint>
#include <span>

namespace sarnel_common {

// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t monotonic_ns();

// The clock the deadlines are kept on. The real one is MonotonicClock; tests give a clock whose
// time they move themselves, so that no test sleeps on the real clock.
class Clock {
public:
    virtual ~Clock() = default;
    // The time now in nanoseconds (monotonic: never goes back).
    virtual std::int64_t now_ns() = 0;
    // Waits until now_ns() >= `deadline_ns`, or until one of `wake_fds` (at most 4; -1 entries are ignored)
    // is readable or a signal arrives. True when the deadline came, false when cut short (the caller checks
    // why and may wait again). Returns at once, true, for a deadline already passed.
    virtual bool wait_until(std::int64_t deadline_ns, std::span<const int> wake_fds) = 0;
};

// CLOCK_MONOTONIC, waiting in ppoll on the wake descriptors; a signal (whose handler has no
// SA_RESTART, as StopSignals') cuts the wait short. Stateless: one can serve every thread.
class MonotonicClock : public Clock {
public:
    std::int64_t now_ns() override;
    bool wait_until(std::int64_t deadline_ns, std::span<const int> wake_fds) override;
};

// The process's MonotonicClock.
Clock& monotonic_clock();

// Deadline k is start + k × period. After a late poll the next one is taken at once, but deadlines
// that have passed entirely are skipped (counted as missed), so there is no burst.
class SteadyRate {
public:
    // Deadline 0 is `clock`'s now; `period_ns` at least 1. The clock must outlive the rate.
    SteadyRate(Clock& clock, std::int64_t period_ns);
    // The deadline the next call of next() waits for (chosen on the first call after a poll, so a
    // wait cut short waits for the same deadline again).
    std::int64_t upcoming_ns();
    // Waits until the next deadline. Returns the time of waking, or -1 when the wait was cut short
    // by one of `wake_fds` or a signal (the caller checks its stop flag and may call again).
    std::int64_t next(std::span<const int> wake_fds = {});
    std::int64_t period_ns() const { return period_; }
    std::int64_t start_ns() const { return start_; }
    std::int64_t deadline_ns() const { return start_ + index_ * period_; } // of the poll next() gave
    std::int64_t index() const { return index_; }                          // its deadline number
    std::uint64_t missed() const { return missed_; }

private:
    Clock& clock_;
    std::int64_t period_;
    std::int64_t start_;
    std::int64_t index_ = -1;  // the deadline of the last poll; -1 before the first
    std::int64_t pending_ = 0; // the deadline next() waits for
    bool chosen_ = false;      // pending_ is fixed (a wait for it was cut short)
    std::uint64_t missed_ = 0;
};

} // namespace sarnel_common
