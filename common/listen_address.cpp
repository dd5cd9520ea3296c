// Reads a listen address into its text parts and a socket address.
#include "listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace sarnel_common {

// Splits the text into host and port, checks the port as a number and lets inet_pton judge the
// host, so names are never looked up. The result is built in a local and moved to the caller's
// object once all checks have passed, which keeps that object unchanged on failure.
bool parse_listen_address(const std::string& text, ListenAddress& out, int lowest_port) {
    const bool v6 = !text.empty() && text[0] == '[';
    std::size_t colon = 0;
    if (v6) {
        colon = text.find("]:");
        if (colon == std::string::npos)
            return false;
        // Steps from the bracket to the colon, so both forms share the port's substr. "[::1]:502"
        // finds 4, moves to 5, and yields host "::1" and port "502".
        ++colon;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
    }
    const std::string host = v6 ? text.substr(1, colon - 2) : text.substr(0, colon);
    const std::string port_text = text.substr(colon + 1);
    // Digits alone rule out signs and spaces, and at most five of them keep std::stol from
    // throwing.
    if (port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long port = std::stol(port_text);
    if (port < lowest_port || port > 65535)
        return false;
    ListenAddress a;
    a.host = host;
    a.port = static_cast<std::uint16_t>(port);
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.address);
        if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1)
            return false;
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(a.port);
        a.length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&a.address);
        if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1)
            return false;
        in4->sin_family = AF_INET;
        in4->sin_port = htons(a.port);
        a.length = sizeof(sockaddr_in);
    }
    out = std::move(a);
    return true;
}

std::string listen_address_problem(const std::string& text) {
    return "'" + text + "' is not an IPv4 ADDRESS:PORT or [IPV6]:PORT";
}

} // namespace sarnel_common
