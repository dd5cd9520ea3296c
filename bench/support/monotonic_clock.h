// The benchmarks' monotonic clock: the time now, and sleeping to an absolute deadline or for a while.
#pragma once

#include <cstdint>

namespace sarnel_bench {

// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t Now_Ns();

// Sleeps until CLOCK_MONOTONIC reaches deadline (as Now_Ns gives it), signals or not: a loop
// on absolute deadlines keeps its period however late one wake-up came.
void Sleep_Until_Ns(std::int64_t deadline);

// Sleeps for `seconds` of the monotonic clock, signals or not.
void Sleep_Seconds(double seconds);

} // namespace sarnel_bench
