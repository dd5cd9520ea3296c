// The RS485 exchange: one request frame out, then the wait for its reply in the slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rs485_command_table.h"
#include "rs485_link.h"

namespace sarnel {

// Runs one command; a SARNEL_RS485_ result: OK reply decoded, NOT_SENT nothing written, NO_REPLY,
// CHECK_ERROR (check byte or error notice), REFUSED (rows that look at it). Outputs on OK only.
// With card rules the wait is the link's time-out (0: the 100 looks), a time-out or check error is
// sent again as the retries allow, and the trace gets the frames the receiver took in.
int Exchange(Rs485Link& link, const CommandRow& row, const std::uint8_t* params, std::size_t count,
             const CommandOutputs& outputs);

// Sends the request of `row` without the pause before it (the caller keeps that): drops any
// earlier reply of its code and, with card rules, hands stale frames to the trace. kStillWaiting
// when it went out, SARNEL_RS485_NOT_SENT when not (with card rules a short write marks the port
// failed).
int Begin_Exchange(Rs485Link& link, const CommandRow& row, const std::uint8_t* params, std::size_t count,
                   bool firstTry);

// The pause before every request, in milliseconds.
inline constexpr int kRs485PauseMs = 3;

// Looks once at the slot of `row`: a SARNEL_RS485_ result when the command is over, else kStillWaiting.
inline constexpr int kStillWaiting = 100;
int Look_At_Slot(Rs485Slots& slots, const CommandRow& row, const CommandOutputs& outputs);

// Hands the frames the receiver took in to the trace; a filed reply of `takenCode` (-1: none) is
// the one taken, every other frame discarded.
void Drain_Trace(Rs485Link& link, int takenCode);

// Empties the link's filed-frame signal.
void Clear_Filed_Signal(const Rs485Link& link);

} // namespace sarnel
