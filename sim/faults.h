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

    Millis Delay() const { return config.delay; }
    bool Drop() { return Happens(config.drop); }
    bool Corrupt() { return Happens(config.corrupt); }
    bool Refuse() { return Happens(config.refuse); }
    bool Notice() { return Happens(config.notice); }

private:
    bool Happens(double p); // never draws for 0, so runs without faults take no random numbers

    FaultConfig config;
    std::mt19937_64 random;
};

} // namespace cardsim
