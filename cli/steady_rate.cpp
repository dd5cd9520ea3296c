// Sleeps to absolute deadlines on CLOCK_MONOTONIC.
#include "steady_rate.h"

#include <cerrno>
#include <ctime>

namespace sarnel_cli {

namespace {

constexpr std::int64_t kNsPerS = 1'000'000'000;

timespec to_timespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerS), static_cast<long>(ns % kNsPerS)};
}

} // namespace

std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerS + t.tv_nsec;
}

SteadyRate::SteadyRate(std::int64_t period_ns) : period_(period_ns), start_(monotonic_ns()) {}

std::int64_t SteadyRate::upcoming_ns() {
    if (!chosen_) {
        // The next deadline, or the latest one already passed when we are late.
        const std::int64_t now = monotonic_ns();
        const std::int64_t passed = (now - start_) / period_;
        pending_ = index_ + 1;
        if (passed > pending_) {
            missed_ += static_cast<std::uint64_t>(passed - pending_);
            pending_ = passed;
        }
        chosen_ = true;
    }
    return start_ + pending_ * period_;
}

std::int64_t SteadyRate::next() {
    const std::int64_t due = upcoming_ns();
    std::int64_t now = monotonic_ns();
    if (now < due) { // a deadline already passed needs no trip through the scheduler
        const timespec deadline = to_timespec(due);
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
            return -1;
        now = monotonic_ns();
    }
    chosen_ = false;
    index_ = pending_;
    return now;
}

} // namespace sarnel_cli
