// Little-endian, unaligned field access for the card side of both wire formats.
#pragma once

#include <cstdint>

namespace cardsim {

// Stores and loads integers byte by byte, lowest byte first, so neither the host's byte order nor
// the alignment of p matters. The signed versions convert through the unsigned ones.
inline void Store_U16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Store_U32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    }
}

inline void Store_I32(std::uint8_t* p, std::int32_t v) {
    Store_U32(p, static_cast<std::uint32_t>(v));
}

inline std::uint16_t Load_U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::int16_t Load_I16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(Load_U16(p));
}

// Starts at the highest byte and shifts it up as the lower ones join: 78 56 34 12 gives
// 0x12345678.
inline std::uint32_t Load_U32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

inline std::int32_t Load_I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(Load_U32(p));
}

} // namespace cardsim
