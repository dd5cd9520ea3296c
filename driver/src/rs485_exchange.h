// The RS485 exchange: one request frame out, then up to 100 looks at the reply slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rs485_command_table.h"

namespace sarnel {

// Runs one command; a SARNEL_RS485_ result: OK reply decoded, NOT_SENT nothing written, NO_REPLY,
// CHECK_ERROR (check byte or error notice), REFUSED (rows that look at it). Outputs on OK only.
int Exchange(const CommandRow& row, const std::uint8_t* params, std::size_t count,
             const CommandOutputs& outputs);

} // namespace sarnel
