"""What the Python benchmarks share with the C++ ones (spawning.h, cpu_time.h, percentile.h): CPU time
of a process and the one percentile, nearest rank."""

import math
import os
from typing import Sequence


def percentile(values: Sequence[float], p: float) -> float:
    """The nearest-rank percentile: the ceil(p * n)-th smallest value (p in [0, 1]; 0.5 is the
    lower median); 0 for no values. As sarnel_bench::Percentile."""
    if not values:
        return 0.0
    ordered = sorted(values)
    rank = math.ceil(min(max(p, 0.0), 1.0) * len(ordered))
    return float(ordered[max(rank, 1) - 1])


def process_cpu_seconds(pid: int) -> float:
    """User and system time of process pid so far, from /proc/PID/stat (clock ticks)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime
