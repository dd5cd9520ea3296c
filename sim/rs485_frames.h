// RS485 frames on the card's side: request frames in (with resynchronisation), reply frames out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim_clock.h"

namespace cardsim {

constexpr std::size_t kRequestSize = 8;
constexpr std::size_t kReplySize = 16;
constexpr std::size_t kPayloadSize = 12;
constexpr std::uint8_t kHead = 0xAA;
constexpr std::uint8_t kTail = 0xEE;
constexpr std::uint8_t kRefusal = 0xFE;
constexpr std::uint8_t kErrorNotice = 0xFF;
// A partial frame with no new byte for this long is given up (a stray head byte, a broken write).
constexpr Millis kFrameGap = 20;

using RequestFrame = std::array<std::uint8_t, kRequestSize>;
using ReplyFrame = std::array<std::uint8_t, kReplySize>;
using Payload = std::array<std::uint8_t, kPayloadSize>;

// XOR of bytes [first, last).
std::uint8_t Xor_Check(const std::uint8_t* bytes, std::size_t first, std::size_t last);
bool Request_Check_Ok(const std::uint8_t* frame); // byte 7 = XOR of bytes 1-6
ReplyFrame Make_Reply(std::uint8_t code, const Payload& payload);

// What the request stream yields, one item at a time.
struct StreamItem {
    enum Kind { kFrame, kBadCheck, kSkipped } kind;
    RequestFrame frame{};           // kFrame, kBadCheck
    std::vector<std::uint8_t> skip; // kSkipped: bytes that start no frame
};

// Splits the byte stream from the line into request frames. Bytes ahead of a head byte are skipped
// (the opening sequence among them). A head byte starts a frame only if its eight bytes check, or
// if no later head byte within them starts a frame that checks; a frame that stays incomplete for
// kFrameGap is given up byte by byte.
class RequestStream {
public:
    void Feed(const std::uint8_t* data, std::size_t length, Millis now);
    bool Next(StreamItem& item, Millis now);
    Millis Deadline() const; // when a waiting partial frame is given up, or kNoDeadline
    void Clear() { buffer.clear(); }

private:
    bool Expired(Millis now) const { return now - lastInput >= kFrameGap; }

    std::vector<std::uint8_t> buffer;
    Millis lastInput = 0;
};

} // namespace cardsim
