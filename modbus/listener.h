// The listening socket, bound to an address as sarnel_common::parse_listen_address reads it.
#pragma once

#include <string>

#include "listen_address.h"

namespace sarnel_modbus {

// A non-blocking listening TCP socket, or -1 with `error` saying why.
int open_listener(const sarnel_common::ListenAddress& address, int backlog, std::string& error);

} // namespace sarnel_modbus
