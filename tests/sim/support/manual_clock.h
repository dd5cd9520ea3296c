// A clock that tests move by hand.
#pragma once

#include "sim_clock.h"

namespace cardsim_test {

class ManualClock final : public cardsim::Clock {
public:
    cardsim::Millis Now_Ms() const override { return now; }
    void Set(cardsim::Millis t) { now = t; }
    void Advance(cardsim::Millis dt) { now += dt; }

private:
    cardsim::Millis now = 1000000; // any origin: the model counts from its own start
};

} // namespace cardsim_test
