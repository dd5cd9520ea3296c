// Which link the tool opens: --udp, --rs485 (with --baud) or the SARNEL_CARD variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sarnel_cli {

struct LinkChoice {
    enum Kind { kUdp, kRs485 } kind = kUdp;
    std::string where;           // the card's IPv4 address, or the serial device
    std::uint32_t baud = 115200; // RS485 only
};

// The link options as given; empty ones were not given.
struct LinkOptions {
    std::optional<std::string> udp;
    std::optional<std::string> rs485;
    std::optional<std::string> baud;
};

// The options first, then the SARNEL_CARD value (`udp:ADDRESS` or `rs485:DEVICE[@BAUD]`, may be
// null). Without either there is no link: a usage error, never a built-in address.
LinkChoice choose_link(const LinkOptions& options, const char* environment);

} // namespace sarnel_cli
