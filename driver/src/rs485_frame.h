// RS485 frame layout: 8-byte requests, 16-byte replies, and their exclusive-or check byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarnel {

inline constexpr std::size_t kRequestSize = 8;
inline constexpr std::size_t kReplySize = 16;
inline constexpr std::size_t kMaxParams = 5;
inline constexpr std::size_t kPayloadSize = 12;
inline constexpr std::size_t kPayloadOffset = 2;
inline constexpr std::uint8_t kFrameHead = 0xAA;
inline constexpr std::uint8_t kReplyTail = 0xEE;
inline constexpr std::uint8_t kCodeRefusal = 0xFE;
inline constexpr std::uint8_t kCodeErrorNotice = 0xFF;

// Exclusive or of bytes 1 to count-1: the check byte spans the code and what follows it, never the head.
inline std::uint8_t Frame_Check(const std::uint8_t* frame, std::size_t count) {
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < count; ++i) {
        check ^= frame[i];
    }
    return check;
}

} // namespace sarnel
