// Carries out a write job on the card with the card API's confirmed commands.
#pragma once

#include "sarnel_card.h"
#include "write_job.h"

namespace sarnel_modbus {

// Sets job.result (and job.card_result when a step failed); stops at the first step that fails.
void carry_out(sarnel_card* card, WriteJob& job);

} // namespace sarnel_modbus
