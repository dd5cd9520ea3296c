// JSON objects for the results, one per line.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace sarnel_cli {

using Json = nlohmann::ordered_json;

// A count in millimetres as a number with four decimals (the value "%.4f" shows).
double mm_value(std::int32_t count, int resolution);
// x, y, z, status, latched, probe, searching, found (and x_mm.. with a resolution); a part that
// was not read is null.
Json reading_json(const std::int32_t* counts, std::optional<std::uint32_t> status,
                  std::optional<int> resolution);
// Writes the object as one line on standard output.
void print_json(const Json& object);

} // namespace sarnel_cli
