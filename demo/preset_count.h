// The counter value a preset in millimetres loads, scaled in the card's 32-bit integer arithmetic.
#pragma once

#include <cstdint>

// Truncates `millimetres` toward zero to whole millimetres n, then returns (n * 10000) / resolution
// with a 32-bit two's-complement product (it wraps for values beyond about +-214748 mm) and a
// division that truncates toward zero. A value with no 32-bit whole part (beyond +-2^31, or NaN)
// gives n = -2^31, as the x86 conversion does. `resolution` is one of 50, 20, 10, 5, 1.
std::int32_t PresetCount(double millimetres, int resolution);
