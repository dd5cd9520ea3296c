// What the Ethernet replies hold: one decoder per reply, shared by the single reads and by samples.
#pragma once

#include <cstdint>

#include "le_bytes.h"
#include "net_exchange.h"

namespace sarnel {

// `count` little-endian 32-bit values from byte 1: the counts of 0x01, the latch values of 0x03.
inline void Decode_Counts(const Datagram& reply, std::int32_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = Get_I32(reply + 1 + 4 * i);
    }
}

// The status word of 0x07.
inline std::uint32_t Decode_Status(const Datagram& reply) {
    return Get_U32(reply + 1);
}

// The 16 inputs of 0x13.
inline std::uint16_t Decode_Inputs(const Datagram& reply) {
    return Get_U16(reply + 1);
}

// The 8 outputs of 0x12.
inline std::uint8_t Decode_Outputs(const Datagram& reply) {
    return reply[1];
}

} // namespace sarnel
