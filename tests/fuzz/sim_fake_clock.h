// A hand-moved clock for fuzzing the simulator without real time passing.
#pragma once

#include "sim_clock.h"

class FakeClock final : public cardsim::Clock {
public:
    cardsim::Millis Now_Ms() const override { return now; }
    cardsim::Millis now = 5000;
};
