// Fault injection: lost requests, late replies, wrong check bytes, refusals and error notices.
#pragma once

#include <cstdint>
#include <random>

#include "sim_clock.h"

namespace cardsim {

struct FaultConfig {
    double drop = 0.0;    // a request is lost: no effect, no reply
    Millis delay = 0;     // every reply leaves this late
    double corrupt = 0.0; // an RS485 reply carries a wrong check byte
    double refuse = 0.0;  // an RS485 preset or reference search is refused (0xFE)
    double notice = 0.0;  // an RS485 request is answered with an error notice (0xFF)
    std::uint64_t seed = 0;
    bool seeded = false; // false: a fresh random seed per run
};

class Faults {
public:
    explicit Faults(const FaultConfig& config);

    Millis delay() const { return config_.delay; }
    bool drop() { return happens(config_.drop); }
    bool corrupt() { return happens(config_.corrupt); }
    bool refuse() { return happens(config_.refuse); }
    bool notice() { return happens(config_.notice); }

private:
    bool happens(double p); // never draws for 0, so runs without faults take no random numbers

    FaultConfig config_;
    std::mt19937_64 random_;
};

} // namespace cardsim
