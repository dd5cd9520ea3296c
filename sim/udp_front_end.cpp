// The card's UDP port on a non-blocking datagram socket.
#include "udp_front_end.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "text.h"
#include "udp_responder.h"

namespace cardsim {

namespace {

constexpr int kBatch = 64; // datagrams taken per wake-up, so no front end starves the others

std::string peer_text(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return format("%s:%u", text, ntohs(a.sin_port));
}

} // namespace

UdpFrontEnd::UdpFrontEnd(CardModel& card, Faults& faults, Log& log, const std::string& address,
                         std::uint16_t port)
    : card_(card), faults_(faults), log_(log) {
    bound_.sin_family = AF_INET;
    bound_.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bound_.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + address);
    }
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("cannot create a UDP socket: ") + std::strerror(errno));
    }
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&bound_), sizeof bound_) != 0) {
        const int e = errno;
        close(fd_);
        throw std::runtime_error("cannot listen on " + peer_text(bound_) + ": " + std::strerror(e));
    }
    socklen_t length = sizeof bound_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&bound_), &length);
}

UdpFrontEnd::~UdpFrontEnd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string UdpFrontEnd::where() const {
    return peer_text(bound_);
}

void UdpFrontEnd::add_fds(std::vector<pollfd>& fds) {
    fds.push_back({fd_, POLLIN, 0});
}

void UdpFrontEnd::serve(const pollfd* fds, Millis now) {
    if (fds[0].revents & (POLLIN | POLLERR)) {
        for (int i = 0; i < kBatch; ++i) {
            std::uint8_t data[kDatagramSize + 1];
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            const ssize_t n =
                recvfrom(fd_, data, sizeof data, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    log_.debug("udp receive failed: %s", std::strerror(errno));
                }
                break;
            }
            handle(data, static_cast<std::size_t>(n), from, now);
        }
    }
    outbox_.flush(now, [this](const Outgoing& item) { send(item); });
    if (const std::uint64_t dropped = outbox_.drop_report(now)) {
        log_.info("udp: %zu delayed replies waiting at most; %llu oldest dropped so far", outbox_.capacity(),
                  static_cast<unsigned long long>(dropped));
    }
}

void UdpFrontEnd::handle(const std::uint8_t* data, std::size_t length, const sockaddr_in& from, Millis now) {
    const std::optional<Datagram> reply = respond_udp(data, length, peer_text(from), card_, faults_, log_);
    if (!reply) {
        return;
    }
    Outgoing item{now + faults_.delay(), std::vector<std::uint8_t>(reply->begin(), reply->end()), from};
    if (faults_.delay() > 0) {
        outbox_.push(std::move(item));
    } else {
        send(item);
    }
}

void UdpFrontEnd::send(const Outgoing& item) {
    if (sendto(fd_, item.bytes.data(), item.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&item.to),
               sizeof item.to) < 0) {
        log_.debug("udp reply to %s failed: %s", peer_text(item.to).c_str(), std::strerror(errno));
    }
}

} // namespace cardsim
