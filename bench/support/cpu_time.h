// CPU time of a process, of this process and of the calling thread, in seconds.
#pragma once

#include <sys/types.h>

namespace sarnel_bench {

// User and system time of process pid so far (its threads, the ended ones too), from
// /proc/PID/stat, in clock ticks (10 ms at the usual 100 Hz): measure over seconds. -1 when
// the process is gone.
double Process_Cpu_Seconds(pid_t pid);

// User and system time of this process so far, to the nanosecond.
double Own_Cpu_Seconds();

// The calling thread's CPU time so far, to the nanosecond.
double Thread_Cpu_Seconds();

// A share of one core: CPU seconds over wall seconds.
inline double Core_Share(double cpu, double wall) {
    return wall > 0 ? cpu / wall : 0;
}

} // namespace sarnel_bench
