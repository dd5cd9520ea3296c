// A clock that tests move by hand.
#pragma once

#include "sim_clock.h"

namespace cardsim_test {

class ManualClock final : public cardsim::Clock {
public:
    cardsim::Millis now_ms() const override { return now_; }
    void set(cardsim::Millis t) { now_ = t; }
    void advance(cardsim::Millis dt) { now_ += dt; }

private:
    cardsim::Millis now_ = 1000000; // any origin: the model counts from its own start
};

} // namespace cardsim_test
