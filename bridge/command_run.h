// Carries out a checked command on the card through the card API.
#pragma once

#include <optional>

#include "command.h"
#include "payloads.h"
#include "sarnel_card.h"

namespace sarnel_mqtt {

// The card API's result (SARNEL_OK, or a SARNEL_E_ code for sarnel_strerror). With `confirm`,
// outputs and lights are read back (SARNEL_E_UNCONFIRMED when the card did not take them).
// `lights` gets the five levels a light command set.
int run_command(sarnel_card* card, const Command& command, bool confirm, std::optional<Lights>& lights);

} // namespace sarnel_mqtt
