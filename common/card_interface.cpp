// From a card's uri to its capture interface, and the made-up IPv4/UDP headers of its datagrams.
#include "card_interface.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "pcapng_blocks.h"
#include "sarnel_card.h"

namespace sarnel_common {

namespace {

constexpr std::string_view kUdpScheme = "udp:";
constexpr std::string_view kRs485Scheme = "rs485:";
constexpr std::uint16_t kFirstDynamicPort = 49152;

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Gives the address in network byte order, or 0 when there is none. A numeric address is converted
// directly without a lookup; for a name, the first IPv4 result is taken.
std::uint32_t resolve(const std::string& host) {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        return a.s_addr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return 0;
    }
    const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

// The source address the routing table picks for `card`: a connected UDP socket sends nothing.
std::uint32_t local_address_towards(std::uint32_t card, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = card;
    peer.sin_port = htons(port);
    sockaddr_in self{};
    socklen_t length = sizeof self;
    std::uint32_t address = 0;
    // Connecting a datagram socket makes the kernel choose a route and bind the local address,
    // which getsockname then reads back.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
        address = self.sin_addr.s_addr;
    }
    ::close(fd);
    return address;
}

// The Internet checksum: the one's complement of the one's complement sum of big-endian 16-bit
// words. It reads whole pairs only, which suits the 20-byte header it is given.
std::uint16_t ip_checksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    }
    // Folding the carry in can produce another carry, hence the loop: 0x1FFFF becomes 0x10000,
    // then 0x0001, and the result is 0xFFFE.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Writes network byte order whatever the host's own order: 0x4000 is stored as 40 00.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

} // namespace

// Takes the udp: branch by prefix; any other text is treated as a serial device, with or without
// rs485: in front. May block on a name lookup, so callers should not hold a lock that frames need.
CardInterface describe_card(const std::string& uri, std::uint32_t index) {
    CardInterface c;
    c.description = uri;
    const std::string_view text(uri);
    if (text.starts_with(kUdpScheme)) {
        c.link_type = pcapng::kLinkTypeIpv4;
        c.name = uri;
        std::string host(text.substr(kUdpScheme.size()));
        c.card_port = SARNEL_DEFAULT_PORT;
        const std::size_t colon = host.rfind(':');
        if (colon != std::string::npos && all_digits(std::string_view(host).substr(colon + 1))) {
            const long port = std::strtol(host.c_str() + colon + 1, nullptr, 10);
            if (port > 0 && port <= 65535) {
                c.card_port = static_cast<std::uint16_t>(port);
            }
            host.resize(colon);
        }
        c.card_address = resolve(host);
        // Without a card address there is no route to ask for, so the host's side stays 0 as well.
        c.host_address = c.card_address != 0 ? local_address_towards(c.card_address, c.card_port) : 0;
        // The modulus is 16384, which keeps the sum within 49152 to 65535.
        c.host_port = static_cast<std::uint16_t>(kFirstDynamicPort + index % (65536 - kFirstDynamicPort));
        return c;
    }
    c.link_type = pcapng::kLinkTypeUser0;
    std::string_view device = text.starts_with(kRs485Scheme) ? text.substr(kRs485Scheme.size()) : text;
    const std::size_t at = device.rfind('@');
    // "/dev/ttyUSB0@115200" is named /dev/ttyUSB0; a suffix that is not all digits stays part of
    // the name.
    if (at != std::string_view::npos && all_digits(device.substr(at + 1))) {
        device = device.substr(0, at);
    }
    c.name = std::string(device);
    return c;
}

void make_ipv4_udp_header(CardInterface& card, bool sent, std::size_t payload,
                          std::array<std::uint8_t, kIpv4UdpHeaderSize>& out) {
    std::uint8_t* ip = out.data();
    std::uint8_t* udp = out.data() + 20;
    // Counts both headers, while the UDP length below counts its own 8 bytes only: a payload of 10
    // gives 38 here and 18 there. The 16-bit field has room for payloads up to 65507.
    const auto total = static_cast<std::uint16_t>(kIpv4UdpHeaderSize + payload);
    ip[0] = 0x45; // version 4, 20-byte header
    ip[1] = 0;
    put16(ip + 2, total);
    put16(ip + 4, card.next_id++);
    put16(ip + 6, 0x4000); // don't fragment
    ip[8] = 64;            // time to live
    ip[9] = IPPROTO_UDP;
    // The checksum is computed over the header with its own field at zero, then stored once the
    // addresses are in place. A field changed after that would make it wrong.
    put16(ip + 10, 0);
    const std::uint32_t source = sent ? card.host_address : card.card_address;
    const std::uint32_t destination = sent ? card.card_address : card.host_address;
    std::memcpy(ip + 12, &source, 4); // already in network order
    std::memcpy(ip + 16, &destination, 4);
    put16(ip + 10, ip_checksum(ip, 20));
    // Ports swap with the direction just as the addresses do, so both directions show up as one
    // conversation.
    put16(udp, sent ? card.host_port : card.card_port);
    put16(udp + 2, sent ? card.card_port : card.host_port);
    put16(udp + 4, static_cast<std::uint16_t>(8 + payload));
    put16(udp + 6, 0); // no checksum (allowed over IPv4)
}

} // namespace sarnel_common
