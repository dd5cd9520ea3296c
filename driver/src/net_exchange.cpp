// The send-only and request-reply mechanisms that every Ethernet command is a row on.
#include "net_exchange.h"

#include <cstring>

#include "sarnel_card.h"

namespace sarnel {

int Send_Request(NetLink& link, const std::uint8_t* buffer, std::size_t length) {
    return Link_Send(link, buffer, length) >= 0 ? SARNEL_OK : SARNEL_E_SEND;
}

int Send_Request(NetLink& link, std::initializer_list<std::uint8_t> head, std::size_t length) {
    Datagram request{};
    std::size_t i = 0;
    for (const std::uint8_t byte : head) {
        if (i < length) {
            request[i++] = byte;
        }
    }
    return Send_Request(link, request, length);
}

int Begin_Request(NetLink& link, std::uint8_t code) {
    if (!Link_Is_Open(link)) {
        return SARNEL_E_SEND;
    }
    // A reply that came too late for an earlier command must not pass for this one's; under a
    // flood that outlasts the discard the command fails without sending.
    if (!Link_Discard_Queued(link)) {
        return SARNEL_E_SEND;
    }
    Datagram request{};
    request[0] = code;
    return Link_Send(link, request, sizeof request) < 0 ? SARNEL_E_SEND : SARNEL_OK;
}

int Request_Reply(NetLink& link, std::uint8_t code, Datagram& reply) {
    if (!link.cardRules) {
        const int begun = Begin_Request(link, code);
        if (begun != SARNEL_OK) {
            return begun;
        }
        std::memset(reply, 0, sizeof reply);
        // An empty datagram leaves byte 0 cleared, which never equals a code.
        const ssize_t received = Link_Receive(link, reply, sizeof reply);
        if (received < 0) {
            return SARNEL_E_TIMEOUT;
        }
        return reply[0] == code ? SARNEL_OK : SARNEL_E_CHECK;
    }
    for (int attempt = 0; attempt <= link.retries; ++attempt) {
        const int begun = Begin_Request(link, code);
        if (begun != SARNEL_OK) {
            return begun;
        }
        const auto deadline = Monotonic::now() + link.timeout;
        if (attempt == 0) {
            link.firstSendNs = link.sentNs;
        }
        std::memset(reply, 0, sizeof reply);
        if (Link_Receive_Reply(link, code, reply, sizeof reply, deadline) >= 0) {
            return SARNEL_OK;
        }
    }
    return SARNEL_E_TIMEOUT;
}

} // namespace sarnel
