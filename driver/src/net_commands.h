// The Ethernet commands on one link, each returning a card result (SARNEL_OK or SARNEL_E_*):
// what the Net_ functions and the cards over UDP share.
#pragma once

#include <cstdint>

#include "net_link.h"

namespace sarnel {

inline constexpr std::uint8_t kNetGetEncoder = 0x01;      // the positions request
inline constexpr std::uint8_t kNetReadLatchStatus = 0x07; // the status request
inline constexpr std::uint8_t kNetReadOutPort = 0x12;     // the outputs request
inline constexpr std::uint8_t kNetReadInPort = 0x13;      // the inputs request
inline constexpr int kNetAllAxes = 3;                     // the search and cancel selector for all three axes
inline constexpr int kNetCancelSearch = 4;                // the search selector that cancels

int Udp_Init(NetLink& link);
int Udp_Reset_Card(NetLink& link);
int Udp_Read_Positions(NetLink& link, std::int32_t counts[3]);
int Udp_Preset(NetLink& link, int axis, std::int32_t count); // axis outside 0 to 2: SARNEL_E_INVALID
int Udp_Read_Latch(NetLink& link, std::int32_t values[6]);
int Udp_Read_Status(NetLink& link, std::uint32_t* status);
int Udp_Reset_Latch(NetLink& link);
int Udp_Search(NetLink& link, int selector); // 0 to 2 one axis, 3 all, 4 cancel
int Udp_Cancel(NetLink& link, int selector); // 0 to 2 one axis, 3 all
int Udp_Set_Probe_Logic(NetLink& link, std::uint8_t logic);
int Udp_Set_Ez_Logic(NetLink& link, int axis, std::uint8_t logic);
int Udp_Set_Debounce(NetLink& link, std::int16_t milliseconds); // clamped to 0 to 1000
int Udp_Set_Lights(NetLink& link, const std::uint8_t levels[5]);
int Udp_Read_Lights(NetLink& link, std::uint8_t levels[5]);
int Udp_Set_Led(NetLink& link, std::uint8_t mode);
int Udp_Write_Output(NetLink& link, std::uint8_t output, std::uint8_t level);
int Udp_Write_Outputs(NetLink& link, std::uint8_t bits);
int Udp_Read_Outputs(NetLink& link, std::uint8_t* bits);
int Udp_Read_Inputs(NetLink& link, std::uint16_t* bits);
int Udp_Read_Firmware(NetLink& link, std::uint8_t* arm, std::uint8_t* fpga);
int Udp_Set_Network(NetLink& link, const std::uint8_t ip[4], const std::uint8_t mask[4],
                    const std::uint8_t gateway[4]);
int Udp_Set_Trigger_Mode(NetLink& link, std::uint8_t mode);

} // namespace sarnel
