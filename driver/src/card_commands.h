// The card commands that other card functions build on (confirmed writes, probe events, samples);
// each runs with the card's lock already held.
#pragma once

#include <cstdint>

#include "card.h"

namespace sarnel {

int Card_Read_Positions(sarnel_card& card, std::int32_t counts[3]);
int Card_Read_Status(sarnel_card& card, std::uint32_t* status);
int Card_Read_Latch(sarnel_card& card, std::int32_t values[6]);
int Card_Reset_Latch(sarnel_card& card);
int Card_Read_Outputs(sarnel_card& card, std::uint8_t* bits);
int Card_Read_Lights(sarnel_card& card, std::uint8_t levels[5]);
int Card_Write_Output(sarnel_card& card, int output, bool on);
int Card_Write_Outputs(sarnel_card& card, std::uint8_t bits);
int Card_Set_Lights(sarnel_card& card, const std::uint8_t levels[5]);
int Card_Read_Sample(sarnel_card& card, sarnel_sample& sample);

// Clears the latch and confirms it by reading the status back, as the retries allow.
int Card_Rearm_Latch(sarnel_card& card);

} // namespace sarnel
