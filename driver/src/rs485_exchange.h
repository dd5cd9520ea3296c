// The RS485 exchange: one request frame out, then up to 100 looks at the reply slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rs485_command_table.h"

namespace sarnel {

// Runs one command: 1 reply decoded, 0 nothing written, -1 no reply, -2 check error or error
// notice, -3 refusal (rows that look at it). Outputs are written on 1 only.
int Exchange(const CommandRow& row, const std::uint8_t* params, std::size_t count,
             const CommandOutputs& outputs);

} // namespace sarnel
