"""What the Python benchmarks share with the C++ ones (spawning.h, cpu_time.h, percentile.h): CPU time
of a process (sarnel.testing's, as the tests read it) and the one percentile, nearest rank."""

import math
from typing import Sequence

from sarnel.testing import process_cpu_seconds  # noqa: F401 (the benchmarks take it from here)


def percentile(values: Sequence[float], p: float) -> float:
    """The nearest-rank percentile: the ceil(p * n)-th smallest value (p in [0, 1]; 0.5 is the
    lower median); 0 for no values. As sarnel_bench::Percentile."""
    if not values:
        return 0.0
    ordered = sorted(values)
    rank = math.ceil(min(max(p, 0.0), 1.0) * len(ordered))
    return float(ordered[max(rank, 1) - 1])
