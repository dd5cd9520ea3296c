// Nearest-rank percentiles, by partial ordering.
#include "percentile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sarnel_bench {

// Turns the share into a rank and has nth_element put just that value in its place, without a full
// sort.
double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return 0;
    }
    // Five values and p = 0.5 give ceil(2.5) = 3, index 2.
    const double rank = std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size()));
    const std::size_t at = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

} // namespace sarnel_bench
