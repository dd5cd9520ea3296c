// Bounded waits on the monotonic clock that survive EINTR.
#include "serial_wait.h"

#include <cerrno>
#include <ctime>

namespace sarnel {

// Both waits work toward an end point fixed on the monotonic clock, so a signal only resumes the
// wait and never lengthens it.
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
        // Rounding up makes 0.3 ms left a 1 ms poll; rounding down would give 0 and end early. A
        // past deadline still polls once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Monotonic::now());
        const int timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        const int ready = poll(fds, count, timeout);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

} // namespace sarnel
