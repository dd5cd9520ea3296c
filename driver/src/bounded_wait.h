// Bounded waits on the monotonic clock that survive EINTR, for both links: pauses and poll with a
// deadline.
#pragma once

#include <chrono>

#include <poll.h>

namespace sarnel {

using Monotonic = std::chrono::steady_clock;

// Sleeps for the given number of milliseconds, resuming after signals until the time is up.
void Pause_Ms(int milliseconds);

// poll() until an event arrives or the deadline passes; retries on EINTR with the time left.
// Returns poll's result (0 at the deadline, -1 on a failure other than EINTR).
int Poll_Until(pollfd* fds, nfds_t count, Monotonic::time_point deadline);

} // namespace sarnel
