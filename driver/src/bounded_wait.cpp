// Bounded waits on the monotonic clock that survive EINTR.
#include "bounded_wait.h"

#include <cerrno>
#include <ctime>

namespace sarnel {

void Pause_Ms(int milliseconds) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int Poll_Until(pollfd* fds, nfds_t count, Monotonic::time_point deadline) {
    for (;;) {
        // To the nanosecond: a timeout in whole milliseconds would overshoot the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Monotonic::now());
        timespec timeout{};
        if (left.count() > 0) {
            timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
        }
        const int ready = ppoll(fds, count, &timeout, nullptr);
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

} // namespace sarnel
