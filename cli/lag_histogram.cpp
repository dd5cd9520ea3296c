// Collects sample lags in µs steps, allocated once.
#include "lag_histogram.h"

#include <algorithm>
#include <cmath>

namespace sarnel_cli {

namespace {
constexpr std::size_t kBuckets = 100'000; // 100 ms in steps of 1 µs
}

LagHistogram::LagHistogram() : buckets_(kBuckets, 0) {}

void LagHistogram::add(std::int64_t lag_ns) {
    lag_ns = std::max<std::int64_t>(lag_ns, 0);
    const auto bucket = static_cast<std::uint64_t>(lag_ns / 1000);
    if (bucket < kBuckets)
        ++buckets_[bucket];
    else
        ++beyond_;
    ++count_;
    max_ns_ = std::max(max_ns_, lag_ns);
}

double LagHistogram::percentile_us(double q) const {
    if (count_ == 0)
        return 0.0;
    const auto rank = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_)));
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        seen += buckets_[b];
        if (seen >= rank)
            return std::min(static_cast<double>(b + 1), max_us()); // the bucket's upper edge
    }
    return max_us();
}

} // namespace sarnel_cli
