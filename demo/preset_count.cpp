// PresetCount: truncation to whole millimetres and the wrapping 32-bit scale.
#include "preset_count.h"

#include <limits>

namespace {

std::int32_t WholeMillimetres(double millimetres) {
    if (millimetres > -2147483649.0 && millimetres < 2147483648.0)
        return static_cast<std::int32_t>(millimetres); // truncates toward zero
    return std::numeric_limits<std::int32_t>::min();
}

} // namespace

std::int32_t PresetCount(double millimetres, int resolution) {
    const std::uint32_t n = static_cast<std::uint32_t>(WholeMillimetres(millimetres));
    const std::int32_t product = static_cast<std::int32_t>(n * 10000u); // modulo 2^32
    return product / resolution;
}
