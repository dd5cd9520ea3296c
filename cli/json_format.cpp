// Builds the JSON objects of the results.
#include "json_format.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sarnel_card.h"
#include "text_format.h"

namespace sarnel_cli {

namespace {

// Builds the JSON form of a reading and prints objects as single lines. reading_json keeps the
// same keys whatever was read, with null for absent parts, and adds the millimetre keys only when
// a resolution is given. The key tables are indexed by axis, 0 to 2.
constexpr const char* kMmKeys[] = {"x_mm", "y_mm", "z_mm"};
constexpr const char* kCountKeys[] = {"x", "y", "z"};

Json axis_flags(std::uint32_t status, std::uint32_t (*bit)(int axis)) {
    Json flags = Json::array();
    // `bit` gives the mask for an axis, so the array holds one boolean per axis, in the order x,
    // y, z.
    for (int axis = 0; axis < 3; ++axis)
        flags.push_back((status & bit(axis)) != 0);
    return flags;
}

} // namespace

double mm_value(std::int32_t count, int resolution) {
    // Goes through the printed text, so the JSON number is rounded just as the text output is.
    return std::strtod(mm_text(count, resolution).c_str(), nullptr);
}

Json reading_json(const std::int32_t* counts, std::optional<std::uint32_t> status,
                  std::optional<int> resolution) {
    Json o = Json::object();
    // Null `counts` means that no counts were read; otherwise it must point to three values.
    for (int axis = 0; axis < 3; ++axis)
        o[kCountKeys[axis]] = counts ? Json(counts[axis]) : Json(nullptr);
    o["status"] = status ? Json(*status) : Json(nullptr);
    o["latched"] = status ? axis_flags(*status, latched_bit) : Json(nullptr);
    o["probe"] = status ? Json((*status & SARNEL_STATUS_PROBE) != 0) : Json(nullptr);
    o["searching"] = status ? axis_flags(*status, searching_bit) : Json(nullptr);
    o["found"] = status ? axis_flags(*status, found_bit) : Json(nullptr);
    if (resolution) {
        for (int axis = 0; axis < 3; ++axis)
            o[kMmKeys[axis]] = counts ? Json(mm_value(counts[axis], *resolution)) : Json(nullptr);
    }
    return o;
}

void print_json(const Json& object) {
    const std::string line = object.dump();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace sarnel_cli
