// Waits for absolute deadlines on the monotonic clock, or on the clock a test moves.
#include "steady_rate.h"

#include <cerrno>
#include <ctime>

#include <poll.h>

namespace sarnel_common {

namespace {

constexpr std::int64_t kNsPerS = 1'000'000'000;

} // namespace

std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerS + t.tv_nsec;
}

std::int64_t MonotonicClock::now_ns() {
    return monotonic_ns();
}

bool MonotonicClock::wait_until(std::int64_t deadline_ns, std::span<const int> wake_fds) {
    constexpr std::size_t kMostFds = 4;
    pollfd wake[kMostFds];
    nfds_t count = 0;
    for (const int fd : wake_fds) {
        if (fd >= 0 && count < kMostFds)
            wake[count++] = pollfd{fd, POLLIN, 0};
    }
    for (;;) {
        const std::int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0)
            return true;
        const timespec wait{static_cast<time_t>(left / kNsPerS), static_cast<long>(left % kNsPerS)};
        const int ready = ppoll(wake, count, &wait, nullptr);
        if (ready > 0 || (ready < 0 && errno == EINTR))
            return false;
        // ppoll may return a little early on its own rounding: the deadline is what counts.
    }
}

Clock& monotonic_clock() {
    static MonotonicClock clock;
    return clock;
}

SteadyRate::SteadyRate(Clock& clock, std::int64_t period_ns)
    : clock_(clock), period_(period_ns < 1 ? 1 : period_ns), start_(clock.now_ns()) {}

std::int64_t SteadyRate::upcoming_ns() {
    if (!chosen_) {
        // The next deadline, or the latest one already passed when we are late.
        const std::int64_t passed = (clock_.now_ns() - start_) / period_;
        pending_ = index_ + 1;
        if (passed > pending_) {
            missed_ += static_cast<std::uint64_t>(passed - pending_);
            pending_ = passed;
        }
        chosen_ = true;
    }
    return start_ + pending_ * period_;
}

std::int64_t SteadyRate::next(std::span<const int> wake_fds) {
    const std::int64_t due = upcoming_ns();
    if (!clock_.wait_until(due, wake_fds))
        return -1;
    chosen_ = false;
    index_ = pending_;
    return clock_.now_ns();
}

} // namespace sarnel_common
