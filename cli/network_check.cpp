// Checks network settings before they are sent: a card given settings that cannot work is lost to its users.
#include "network_check.h"

namespace sarnel_cli {

namespace {

std::uint32_t number(const Ipv4& a) {
    return static_cast<std::uint32_t>(a[0]) << 24 | static_cast<std::uint32_t>(a[1]) << 16 |
           static_cast<std::uint32_t>(a[2]) << 8 | a[3];
}

std::string dotted(std::uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
           std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

int prefix_length(std::uint32_t mask) {
    int length = 0;
    while (length < 32 && (mask << length & 0x80000000u))
        ++length;
    return length;
}

// Why `v` cannot be a host's own address at all; empty when it can.
std::string unusable(const char* what, std::uint32_t v) {
    const std::string head = std::string("the ") + what + " " + dotted(v);
    const std::uint32_t first = v >> 24;
    if (v == 0)
        return head + " is unspecified";
    if (v == 0xFFFFFFFFu)
        return head + " is the broadcast address";
    if (first == 0)
        return head + " is in 0.0.0.0/8 (this network only)";
    if (first == 127)
        return head + " is a loopback address";
    if (first >= 224 && first <= 239)
        return head + " is a multicast address";
    if (first >= 240)
        return head + " is reserved (240.0.0.0/4)";
    return "";
}

} // namespace

std::string network_problem(const Ipv4& address, const Ipv4& mask, const Ipv4& gateway) {
    const std::uint32_t a = number(address);
    const std::uint32_t m = number(mask);
    const std::uint32_t g = number(gateway);
    const std::uint32_t hosts = ~m;
    if ((hosts & (hosts + 1)) != 0)
        return "the mask " + dotted(m) + " is not contiguous (ones, then zeros)";
    if (m == 0)
        return "the mask 0.0.0.0 leaves no network";
    if (std::string problem = unusable("address", a); !problem.empty())
        return problem;
    const std::string network = dotted(a & m) + "/" + std::to_string(prefix_length(m));
    const bool has_broadcast = hosts > 1; // a /31 or /32 has neither network nor broadcast address
    // Without has_broadcast a /32 would fail here for every address, since its host bits are
    // always 0.
    if (has_broadcast && (a & hosts) == 0)
        return "the address " + dotted(a) + " is the address of the network " + network;
    if (has_broadcast && (a & hosts) == hosts)
        return "the address " + dotted(a) + " is the broadcast address of the network " + network;
    if (std::string problem = unusable("gateway", g); !problem.empty())
        return problem;
    if ((g & m) != (a & m))
        return "the gateway " + dotted(g) + " is outside the network " + network;
    // With a /32 the gateway can only be inside the network by being the address itself, so such a
    // mask always ends here at the latest.
    if (g == a)
        return "the gateway " + dotted(g) + " is the card's own address";
    if (has_broadcast && ((g & hosts) == 0 || (g & hosts) == hosts))
        return "the gateway " + dotted(g) + " is the network or broadcast address of " + network;
    return "";
}

} // namespace sarnel_cli
