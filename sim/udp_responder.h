// The card's answer to one request datagram: a reply datagram, or none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "card_model.h"
#include "faults.h"
#include "sim_log.h"
#include "udp_commands.h"

namespace cardsim {

using Datagram = std::array<std::uint8_t, kDatagramSize>;

// Acts on the card for a request of `length` bytes from `peer` (named in the log) and returns the
// reply of a request-reply command; nullopt for empty, oversized, unknown, dropped and send-only ones.
std::optional<Datagram> Respond_Udp(const std::uint8_t* data, std::size_t length, const std::string& peer,
                                    CardModel& card, Faults& faults, Log& log);

} // namespace cardsim
