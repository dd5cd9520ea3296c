// The pcapng blocks of a capture file: section header, interface description, enhanced packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sarnel_common::pcapng {

constexpr std::uint16_t kLinkTypeUser0 = 147; // LINKTYPE_USER0: RS485 frames as on the line
constexpr std::uint16_t kLinkTypeIpv4 = 228;  // LINKTYPE_IPV4: datagrams behind an IPv4 header

// A received frame that the library did not take as a reply carries this comment.
constexpr std::string_view kDiscardedComment = "discarded: not taken as a reply";

struct Packet {
    std::uint32_t interface = 0;
    std::int64_t time_ns = 0; // nanoseconds since the epoch (the interfaces declare if_tsresol 9)
    bool sent = false;        // outbound; else inbound
    bool discarded = false;
    const std::uint8_t* head = nullptr; // bytes put before the frame (made-up headers), may be empty
    std::size_t head_length = 0;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

// Each appends one block to `out`, in the host's byte order (the section header says which). Within
// the vector's capacity nothing is allocated.
void append_section_header(std::vector<std::uint8_t>& out, std::string_view application);
void append_interface(std::vector<std::uint8_t>& out, std::uint16_t link_type, std::string_view name,
                      std::string_view description);
void append_packet(std::vector<std::uint8_t>& out, const Packet& packet);

// The size append_packet adds.
std::size_t packet_size(const Packet& packet);

} // namespace sarnel_common::pcapng
