// Fault injection decisions, drawn from one seeded generator so that a run can be repeated.
#include "faults.h"

namespace cardsim {

Faults::Faults(const FaultConfig& faultConfig)
    : config(faultConfig), random(faultConfig.seeded ? faultConfig.seed : std::random_device{}()) {}

bool Faults::Happens(double p) {
    if (p <= 0.0) {
        return false;
    }
    if (p >= 1.0) {
        return true;
    }
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p;
}

} // namespace cardsim
