// The UDP link: socket set-up with its time-outs, one send, the discard of stale datagrams, one
// judged receive, close.
#include "net_link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "bounded_wait.h"

namespace sarnel {
namespace {

using Clock = Monotonic;
constexpr std::chrono::milliseconds kTimeout{50};
// The discard reads the clock once per this many datagrams.
constexpr int kDiscardedPerClockLook = 64;

NetLink netLink;

bool Set_Timeout(int socket, int option) {
    timeval tv{};
    tv.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(kTimeout).count();
    return setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

} // namespace

NetLink& Net_Link_Record() {
    return netLink;
}

int Link_Open(const char* address, std::uint16_t port) {
    NetLink& link = netLink;
    ++link.starts; // nothing to start on this platform; counted so Net_Close answers alike

    link.cardAddress = sockaddr_in{};
    link.cardAddress.sin_family = AF_INET;
    link.cardAddress.sin_port = htons(port);
    link.cardAddressUsable =
        address != nullptr && inet_pton(AF_INET, address, &link.cardAddress.sin_addr) == 1;
    link.addressLength = sizeof(sockaddr_in);

    link.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Set_Timeout(link.socket, SO_SNDTIMEO) && Set_Timeout(link.socket, SO_RCVTIMEO)) {
        return 0;
    }
    // No socket at all, or one whose waits would be unbounded: keep none, so that every command
    // fails at once. The start stays counted for Net_Close.
    if (link.socket >= 0) {
        close(link.socket);
        link.socket = -1;
    }
    return -1;
}

ssize_t Link_Send(const std::uint8_t* buffer, std::size_t length) {
    const NetLink& link = netLink;
    if (link.socket < 0 || !link.cardAddressUsable) {
        return -1;
    }
    Clock::time_point deadline{}; // read only when a signal interrupts the send
    for (;;) {
        const ssize_t sent = sendto(link.socket, buffer, length, 0,
                                    reinterpret_cast<const sockaddr*>(&link.cardAddress), link.addressLength);
        if (sent >= 0 || errno != EINTR) {
            return sent;
        }
        if (deadline == Clock::time_point{}) {
            deadline = Clock::now() + kTimeout;
        } else if (Clock::now() >= deadline) {
            return sent;
        }
    }
}

ssize_t Link_Receive(std::uint8_t* buffer, std::size_t capacity) {
    const NetLink& link = netLink;
    if (link.socket < 0) {
        return -1;
    }
    // The wait is poll's against the monotonic deadline: the socket's receive time-out would be
    // rounded up to the kernel's tick.
    const auto deadline = Clock::now() + kTimeout;
    sockaddr_in from{};
    iovec iov{buffer, capacity};
    msghdr msg{};
    ssize_t received;
    for (;;) {
        pollfd p{link.socket, POLLIN, 0};
        if (Poll_Until(&p, 1, deadline) <= 0) {
            return -1; // time-out or error
        }
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_flags = 0;
        received = recvmsg(link.socket, &msg, MSG_DONTWAIT);
        if (received >= 0) {
            break;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        // Readable, then nothing to take (a datagram the kernel dropped): wait out the rest.
    }
    if ((msg.msg_flags & MSG_TRUNC) != 0) {
        return -1; // longer than a reply can be
    }
    if (msg.msg_namelen < sizeof from || from.sin_family != AF_INET ||
        from.sin_addr.s_addr != link.cardAddress.sin_addr.s_addr) {
        return -1; // not from the card
    }
    return received;
}

bool Link_Discard_Queued() {
    const NetLink& link = netLink;
    if (link.socket < 0) {
        return true;
    }
    const auto deadline = Clock::now() + kTimeout;
    std::uint8_t scrap;
    for (int i = 1;; ++i) {
        if (recv(link.socket, &scrap, sizeof scrap, MSG_DONTWAIT) < 0 && errno != EINTR) {
            return true; // queue empty (or an error that the next receive will meet)
        }
        if (i % kDiscardedPerClockLook == 0 && Clock::now() >= deadline) {
            return false; // still datagrams coming: any of them could be taken for the reply
        }
    }
}

int Link_Close() {
    NetLink& link = netLink;
    if (link.socket >= 0) {
        close(link.socket); // result ignored
        link.socket = -1;
    }
    if (link.starts == 0) {
        return -1;
    }
    --link.starts;
    return 0;
}

} // namespace sarnel
