// What a capture declares for a card: its link type, names, and the made-up IPv4/UDP headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sarnel_common {

constexpr std::size_t kIpv4UdpHeaderSize = 28;

struct CardInterface {
    std::uint16_t link_type = 0;
    std::string name;        // the device path of an RS485 card, the uri of an Ethernet card
    std::string description; // the uri
    // Ethernet cards: both ends, addresses in network byte order.
    std::uint32_t host_address = 0;
    std::uint32_t card_address = 0;
    std::uint16_t host_port = 0;
    std::uint16_t card_port = 0;
    std::uint16_t next_id = 0; // IPv4 identification of the next datagram
};

// The interface for the card opened as `uri` ("udp:ADDRESS[:PORT]", "rs485:DEVICE[@BAUD]"), the
// `index`-th of its capture. A host name is looked up once here; the host's side is the address the
// system would send from (no datagram is sent) and a port from the dynamic range. An Ethernet uri
// that does not resolve gets 0.0.0.0 (its open fails before anything is sent in any case).
CardInterface describe_card(const std::string& uri, std::uint32_t index);

// The IPv4 and UDP headers of a datagram of `payload` bytes, from the host to the card (`sent`) or
// back. Advances the identification.
void make_ipv4_udp_header(CardInterface& card, bool sent, std::size_t payload,
                          std::array<std::uint8_t, kIpv4UdpHeaderSize>& out);

} // namespace sarnel_common
