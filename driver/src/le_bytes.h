// Little-endian, unaligned pack and unpack helpers for the wire formats of both links.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarnel {

// Storing byte by byte makes the result independent of the host's byte order and of the alignment
// of `p`: 0x1234 becomes 0x34, 0x12.
inline void Put_U16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put_U32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The conversion to unsigned is modulo 2^32, so -2 is stored as FE FF FF FF and Get_I32 restores
// it.
inline void Put_I32(std::uint8_t* p, std::int32_t v) {
    Put_U32(p, static_cast<std::uint32_t>(v));
}

inline std::uint16_t Get_U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Get_U32(const std::uint8_t* p) {
    // Each byte is widened before its shift; left as a promoted int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int32_t Get_I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(Get_U32(p));
}

} // namespace sarnel
