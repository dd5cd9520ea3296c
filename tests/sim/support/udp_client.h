// A raw UDP client for the tests: bound to the test's own loopback address, it sends datagrams and
// waits (bounded) for replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/hex.h"

namespace cardsim_test {

using sarnel_test::Bytes;

class UdpClient {
public:
    explicit UdpClient(const std::string& address); // binds address:0
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    void Send_To(const std::string& address, std::uint16_t port, const Bytes& datagram);
    // The next datagram within timeoutMs, or nothing.
    std::optional<Bytes> Receive(int timeoutMs);
    std::uint16_t Port() const;

private:
    int fd = -1;
};

} // namespace cardsim_test
