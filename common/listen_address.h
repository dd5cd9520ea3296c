// Where a server takes connections: "ADDRESS:PORT" (IPv4) or "[IPV6]:PORT", read once for every program.
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

namespace sarnel_common {

struct ListenAddress {
    std::string host;           // the address as given, without brackets: "127.0.0.1", "::1"
    std::uint16_t port = 0;     // 0: one the system picks
    sockaddr_storage address{}; // host and port, ready for bind()
    socklen_t length = 0;
};

// "127.0.0.1:502", "0.0.0.0:8080", "[::1]:502": a dotted IPv4 address, or an IPv6 address in
// brackets, and a decimal port from `lowest_port` (0 or 1) to 65535. False for anything else (a
// host name, a missing port, an IPv6 address without brackets); `out` is then unchanged.
bool parse_listen_address(const std::string& text, ListenAddress& out, int lowest_port = 1);

// The reason a --listen value is refused: "'TEXT' is not an IPv4 ADDRESS:PORT or [IPV6]:PORT".
std::string listen_address_problem(const std::string& text);

} // namespace sarnel_common
