// The position scale HAL gives, made safe to divide by.
#pragma once

#include <cmath>

namespace sarnel_hal {

// The scale itself, or 1 for one too close to 0 or not finite (as LinuxCNC's encoder treats a 0).
inline double usable_scale(double scale) {
    return std::isfinite(scale) && std::fabs(scale) >= 1e-20 ? scale : 1.0;
}

} // namespace sarnel_hal
