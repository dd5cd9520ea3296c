// The send-only and request-reply mechanisms that every Ethernet command is a row on.
#include "net_exchange.h"

#include <cstring>

namespace sarnel {

int Send_Request(const std::uint8_t* buffer, std::size_t length) {
    return Link_Send(buffer, length) >= 0 ? 1 : 0;
}

int Send_Request(std::initializer_list<std::uint8_t> head, std::size_t length) {
    Datagram request{};
    std::size_t i = 0;
    for (const std::uint8_t byte : head) {
        if (i < length) {
            request[i++] = byte;
        }
    }
    return Send_Request(request, length);
}

bool Request_Reply(std::uint8_t code, Datagram& reply) {
    if (!Link_Is_Open()) {
        return false;
    }
    // A reply that came too late for an earlier command must not pass for this one's; under a
    // flood that outlasts the discard the command fails without sending.
    if (!Link_Discard_Queued()) {
        return false;
    }
    Datagram request{};
    request[0] = code;
    if (Link_Send(request, sizeof request) < 0) {
        return false;
    }
    std::memset(reply, 0, sizeof reply);
    // An empty datagram leaves byte 0 cleared, which never equals a code.
    return Link_Receive(reply, sizeof reply) >= 0 && reply[0] == code;
}

} // namespace sarnel
