// Parses the listen address and opens the listening socket.
#include "listener.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

namespace sarnel_modbus {

namespace {

// At most five digits keep std::stoi within int: 99999 converts and is then refused by the range.
// Signs and spaces fail the digit test, while leading zeros pass, so 00080 is port 80.
bool parse_port(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

} // namespace

bool parse_listen_address(const std::string& text, ListenAddress& out) {
    std::string host;
    std::string port_text;
    if (!text.empty() && text[0] == '[') {
        // For "[::1]:502" the bracket is found at 4, which gives the host ::1 and the port text
        // 502.
        const std::size_t close = text.find("]:");
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
    } else {
        // The last colon splits host and port. An IPv6 address without brackets gets through here,
        // but inet_pton refuses its host as IPv4.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    int port = 0;
    if (!parse_port(port_text, port))
        return false;
    // Filled locally and copied at the end, so the caller's address stays untouched on each
    // failure. Reading text[0] below is valid because an empty text has already been refused for
    // want of a colon.
    ListenAddress a;
    if (text[0] == '[') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.address);
        if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1)
            return false;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        a.length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a.address);
        // Accepts numeric addresses only: host names are not resolved, and an empty host as in
        // ":502" is refused.
        if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1)
            return false;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        a.length = sizeof(sockaddr_in);
    }
    out = a;
    return true;
}

// The caller owns the returned descriptor and closes it.
int open_listener(const ListenAddress& address, int backlog, std::string& error) {
    const int fd = socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Lets the program bind again after a restart while old connections on the port are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        listen(fd, backlog) != 0) {
        // Read before close(), which may change errno.
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace sarnel_modbus
