// Modbus TCP framing: the MBAP header's checks and the length of the next whole request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarnel_modbus {

constexpr int kHeaderLength = 7;     // transaction id, protocol id, length, unit id
constexpr int kMaxFrameLength = 260; // header and the longest PDU (253 bytes)

// The length of the whole request at the start of `data`: > 0 when it is all there, 0 when more
// bytes are needed, -1 when the bytes are not Modbus TCP (a protocol id other than 0, a length
// field outside 2 to 254): the connection cannot be trusted to find the next frame.
int frame_length(const std::uint8_t* data, std::size_t size);

} // namespace sarnel_modbus
