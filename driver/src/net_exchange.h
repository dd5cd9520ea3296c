// The two shapes of an Ethernet command: send-only, and request-reply under the reply rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "net_link.h"

namespace sarnel {

using Datagram = std::uint8_t[kDatagramSize];

// Send-only: sends buffer[0..length) once. SARNEL_OK when the send succeeded, else SARNEL_E_SEND.
int Send_Request(NetLink& link, const std::uint8_t* buffer, std::size_t length);

// Send-only with a request of the given leading bytes, zeros up to length (32 unless told).
int Send_Request(NetLink& link, std::initializer_list<std::uint8_t> head, std::size_t length = kDatagramSize);

// The first half of a request-reply: discards stale datagrams, then sends the 32-byte request
// holding only `code`. SARNEL_OK, or SARNEL_E_SEND (closed link, a flood, a failed send).
int Begin_Request(NetLink& link, std::uint8_t code);

// Request-reply: Begin_Request, then one reply into a cleared buffer whose byte 0 repeats the
// code; fields beyond the end of a short reply read as 0. With card rules the request is sent
// again as link.retries allows. A card result: SARNEL_OK, SARNEL_E_SEND, SARNEL_E_TIMEOUT, or
// SARNEL_E_CHECK for the process-wide link's reply that did not pass.
int Request_Reply(NetLink& link, std::uint8_t code, Datagram& reply);

// The process-wide link's result for a card result: 1 on success, 0 on any failure.
inline int Flat_Result(int result) {
    return result == 0 ? 1 : 0;
}

} // namespace sarnel
