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

// Receives request datagrams, has Respond_Udp act on them and returns its reply to the sender, at
// once or after a configured delay. Serve reads a batch and passes each datagram to Handle, which
// sends the reply or queues it in the outbox with its due time. Serve then flushes the outbox on
// every call, even when no datagram has arrived. Both paths end in Send, on the one socket that
// the constructor binds and the destructor closes.
constexpr int kBatch = 64; // datagrams taken per wake-up, so no front end starves the others

std::string Peer_Text(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return Format("%s:%u", text, ntohs(a.sin_port));
}

} // namespace

UdpFrontEnd::UdpFrontEnd(CardModel& cardModel, Faults& faultSource, Log& eventLog, const std::string& address,
                         std::uint16_t port)
    : card(cardModel), faults(faultSource), log(eventLog) {
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + address);
    }
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot create a UDP socket: ") + std::strerror(errno));
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        // close may overwrite errno, so it is saved first. The socket has to be closed here
        // because the destructor does not run when the constructor throws.
        const int e = errno;
        close(fd);
        throw std::runtime_error("cannot listen on " + Peer_Text(bound) + ": " + std::strerror(e));
    }
    socklen_t length = sizeof bound;
    // Reads the address back, so that after a bind to port 0 Where shows the port the system
    // picked.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
}

UdpFrontEnd::~UdpFrontEnd() {
    if (fd >= 0) {
        close(fd);
    }
}

std::string UdpFrontEnd::Where() const {
    return Peer_Text(bound);
}

void UdpFrontEnd::Add_Fds(std::vector<pollfd>& fds) {
    fds.push_back({fd, POLLIN, 0});
}

void UdpFrontEnd::Serve(const pollfd* fds, Millis now) {
    // POLLERR also leads to a receive: recvfrom returns and clears the pending socket error, which
    // would otherwise keep waking the poll.
    if (fds[0].revents & (POLLIN | POLLERR)) {
        for (int i = 0; i < kBatch; ++i) {
            std::uint8_t data[kDatagramSize + 1];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            // MSG_TRUNC returns the datagram's real length even when it exceeds the buffer: 100
            // bytes give n = 100 with only 33 stored. Respond_Udp refuses such a length before it
            // reads any data.
            const ssize_t n =
                recvfrom(fd, data, sizeof data, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    log.Debug("udp receive failed: %s", std::strerror(errno));
                }
                break;
            }
            Handle(data, static_cast<std::size_t>(n), from, now);
        }
    }
    outbox.Flush(now, [this](const Outgoing& item) { Send(item); });
    if (const std::uint64_t dropped = outbox.Drop_Report(now)) {
        log.Info("udp: %zu delayed replies waiting at most; %llu oldest dropped so far", outbox.Capacity(),
                 static_cast<unsigned long long>(dropped));
    }
}

void UdpFrontEnd::Handle(const std::uint8_t* data, std::size_t length, const sockaddr_in& from, Millis now) {
    const std::optional<Datagram> reply = Respond_Udp(data, length, Peer_Text(from), card, faults, log);
    if (!reply) {
        return;
    }
    Outgoing item{now + faults.Delay(), std::vector<std::uint8_t>(reply->begin(), reply->end()), from};
    if (faults.Delay() > 0) {
        outbox.Push(std::move(item));
    } else {
        Send(item);
    }
}

void UdpFrontEnd::Send(const Outgoing& item) {
    if (sendto(fd, item.bytes.data(), item.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&item.to),
               sizeof item.to) < 0) {
        log.Debug("udp reply to %s failed: %s", Peer_Text(item.to).c_str(), std::strerror(errno));
    }
}

} // namespace cardsim
