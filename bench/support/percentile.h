// The one percentile of the benchmarks: nearest rank.
#pragma once

#include <vector>

namespace sarnel_bench {

// The nearest-rank percentile of values: the smallest value that at least a share p of them are
// not above, i.e. the ceil(p * n)-th smallest (p in [0, 1]; p = 0 gives the smallest, 0.5 the
// lower median, 1 the largest). 0 for no values. The vector is reordered, not copied.
double Percentile(std::vector<double>& values, double p);

} // namespace sarnel_bench
