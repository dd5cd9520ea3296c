// The listening socket: ADDRESS:PORT parsed (IPv4 dotted, or IPv6 in brackets) and bound.
#pragma once

#include <string>

#include <sys/socket.h>

namespace sarnel_modbus {

struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// "127.0.0.1:502", "0.0.0.0:1502", "[::1]:502"; the port 1 to 65535. False for anything else.
bool parse_listen_address(const std::string& text, ListenAddress& out);

// A non-blocking listening TCP socket, or -1 with `error` saying why.
int open_listener(const ListenAddress& address, int backlog, std::string& error);

} // namespace sarnel_modbus
