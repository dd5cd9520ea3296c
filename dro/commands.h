// A page's request (a JSON object with "op") carried out on the readout.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "readout.h"

namespace sarnel_dro {

// Carries out `request`; "" or what stopped it (an unknown op, a missing field, the readout's refusal).
std::string apply_command(Readout& r, const nlohmann::json& request);

} // namespace sarnel_dro
