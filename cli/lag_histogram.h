// How late the samples were taken: a histogram of 1 µs steps, its percentiles and its maximum.
#pragma once

#include <cstdint>
#include <vector>

namespace sarnel_cli {

class LagHistogram {
public:
    LagHistogram();
    void add(std::int64_t lag_ns);
    std::uint64_t count() const { return count_; }
    // The lag in µs below which the fraction q of the samples lie; lags beyond the histogram's
    // 100 ms count as the largest lag seen.
    double percentile_us(double q) const;
    double max_us() const { return static_cast<double>(max_ns_) / 1000.0; }

private:
    std::vector<std::uint32_t> buckets_; // one per µs
    std::uint64_t beyond_ = 0;
    std::uint64_t count_ = 0;
    std::int64_t max_ns_ = 0;
};

} // namespace sarnel_cli
