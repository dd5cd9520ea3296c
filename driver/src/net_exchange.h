// The two shapes of an Ethernet command: send-only, and request-reply under the reply rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "net_link.h"

namespace sarnel {

using Datagram = std::uint8_t[kDatagramSize];

// Send-only: sends buffer[0..length) once. 1 when the send succeeded, 0 otherwise.
int Send_Request(const std::uint8_t* buffer, std::size_t length);

// Send-only with a request of the given leading bytes, zeros up to length (32 unless told).
int Send_Request(std::initializer_list<std::uint8_t> head, std::size_t length = kDatagramSize);

// Request-reply: discards stale datagrams (false without sending when they do not stop coming),
// sends the 32-byte request holding only code, and receives one reply into a cleared buffer. True when the
// reply's byte 0 repeats the code; fields beyond the end of a short reply read as 0.
bool Request_Reply(std::uint8_t code, Datagram& reply);

} // namespace sarnel
