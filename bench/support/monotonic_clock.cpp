// CLOCK_MONOTONIC in nanoseconds, and clock_nanosleep to an absolute deadline.
#include "monotonic_clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

namespace sarnel_bench {

namespace {

// Keeps time as one 64-bit count of nanoseconds, so that a deadline is a plain sum. Sleep_Seconds
// turns a duration into such a deadline and leaves the waiting to Sleep_Until_Ns.
constexpr std::int64_t kNsPerSecond = 1000000000;

} // namespace

std::int64_t Now_Ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

void Sleep_Until_Ns(std::int64_t deadline) {
    const timespec t{static_cast<time_t>(deadline / kNsPerSecond),
                     static_cast<long>(deadline % kNsPerSecond)};
    // The deadline is absolute, so a sleep cut short by a signal is repeated with the same value.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

void Sleep_Seconds(double seconds) {
    Sleep_Until_Ns(Now_Ns() + std::llround(seconds * 1e9));
}

} // namespace sarnel_bench
