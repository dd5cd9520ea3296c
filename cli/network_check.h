// Whether an address, mask and gateway can work together on a card's network.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sarnel_cli {

using Ipv4 = std::array<std::uint8_t, 4>; // leftmost number first

// Why the card could not be reached with these settings (an unspecified, loopback, multicast,
// reserved or broadcast address, the network's own or broadcast address, a mask that is not
// contiguous, a gateway outside the network); empty when they can work.
std::string network_problem(const Ipv4& address, const Ipv4& mask, const Ipv4& gateway);

} // namespace sarnel_cli
