// The card's side of the datagram protocol: one row per command code, acting on the card model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "card_model.h"
#include "sim_log.h"

namespace cardsim {

constexpr std::size_t kDatagramSize = 32;

struct UdpExchange {
    std::array<std::uint8_t, kDatagramSize> request{}; // as received, zero beyond its length
    std::array<std::uint8_t, kDatagramSize> reply{};   // filled by request-reply commands
    std::string detail;                                // the decoded parameters, for the log
};

struct UdpCommand {
    std::uint8_t code;
    const char* name;
    bool replies; // request-reply; otherwise send-only
    void (*act)(CardModel& card, UdpExchange& x, Log& log);
};

// The row of a code, or nullptr for a code the card does not know.
const UdpCommand* Find_Udp_Command(std::uint8_t code);

} // namespace cardsim
