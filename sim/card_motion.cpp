// The slow motion the simulated scales follow: a sine of its own amplitude and period per axis.
#include "card_motion.h"

#include <cmath>
#include <numbers>

namespace cardsim {

namespace {

struct Swing {
    double amplitude; // counts
    Millis period;
};

constexpr Swing kSwings[3] = {{20000.0, 24000}, {8000.0, 40000}, {3000.0, 60000}};

} // namespace

std::int32_t Axis_Motion(int axis, Millis t) {
    const Swing& s = kSwings[axis];
    const double phase = static_cast<double>(t % s.period) / static_cast<double>(s.period);
    return static_cast<std::int32_t>(std::lround(s.amplitude * std::sin(2.0 * std::numbers::pi * phase)));
}

} // namespace cardsim
