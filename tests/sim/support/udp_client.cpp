// The tests' raw UDP client.
#include "udp_client.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cardsim_test {

namespace {
// Sends and receives single datagrams through one IPv4 socket, bound at construction and closed at
// destruction. Text addresses are converted here for both binding and sending, and a text that
// does not parse throws. Receiving waits in poll first, so the recv after it has something to
// take.
sockaddr_in Address_Of(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        throw std::invalid_argument("bad address " + address);
    }
    return a;
}
} // namespace

UdpClient::UdpClient(const std::string& address) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port, which Port() reads back.
    const sockaddr_in a = Address_Of(address, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error("cannot bind the test client to " + address);
    }
}

UdpClient::~UdpClient() {
    close(fd);
}

void UdpClient::Send_To(const std::string& address, std::uint16_t port, const Bytes& datagram) {
    const sockaddr_in a = Address_Of(address, port);
    if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) <
        0) {
        throw std::runtime_error("sendto failed");
    }
}

std::optional<Bytes> UdpClient::Receive(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) {
        return std::nullopt;
    }
    // A datagram is taken whole by one recv, and bytes beyond 256 would be dropped.
    Bytes data(256);
    const ssize_t n = recv(fd, data.data(), data.size(), 0);
    if (n < 0) {
        return std::nullopt;
    }
    // Zero is a valid length: an empty datagram gives empty Bytes, distinct from nullopt for no
    // reply.
    data.resize(static_cast<std::size_t>(n));
    return data;
}

std::uint16_t UdpClient::Port() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

} // namespace cardsim_test
