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
sockaddr_in address_of(const std::string& address, std::uint16_t port) {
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
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = address_of(address, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error("cannot bind the test client to " + address);
    }
}

UdpClient::~UdpClient() {
    close(fd_);
}

void UdpClient::send_to(const std::string& address, std::uint16_t port, const Bytes& datagram) {
    const sockaddr_in a = address_of(address, port);
    if (sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) <
        0) {
        throw std::runtime_error("sendto failed");
    }
}

std::optional<Bytes> UdpClient::receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) {
        return std::nullopt;
    }
    Bytes data(256);
    const ssize_t n = recv(fd_, data.data(), data.size(), 0);
    if (n < 0) {
        return std::nullopt;
    }
    data.resize(static_cast<std::size_t>(n));
    return data;
}

std::uint16_t UdpClient::port() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

} // namespace cardsim_test
