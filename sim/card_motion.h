// The slow motion the simulated scales follow: a smooth back-and-forth per axis.
#pragma once

#include <cstdint>

#include "sim_clock.h"

namespace cardsim {

// Displacement of the axis (0-2) in counts at model time t; 0 at t = 0.
std::int32_t Axis_Motion(int axis, Millis t);

} // namespace cardsim
