// The UDP link: socket set-up with its time-outs, one send, one judged receive, close.
#include "net_link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace sarnel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTimeout{50};
// Upper bound on datagrams thrown away in one go, so a flood cannot hold a command forever.
constexpr int kMaxDiscarded = 1024;

NetLink g_link;

bool Set_Timeout(int socket, int option) {
    timeval tv{};
    tv.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(kTimeout).count();
    return setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Waits until the socket is readable or the deadline passes; survives signals.
bool Wait_Readable(int socket, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{socket, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace

NetLink& Net_Link_Record() {
    return g_link;
}

int Link_Open(const char* address, std::uint16_t port) {
    NetLink& link = g_link;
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
    const NetLink& link = g_link;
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
    const NetLink& link = g_link;
    if (link.socket < 0) {
        return -1;
    }
    const auto deadline = Clock::now() + kTimeout;
    sockaddr_in from{};
    iovec iov{buffer, capacity};
    msghdr msg{};
    int flags = 0; // the first try blocks for the socket's receive time-out
    ssize_t received;
    for (;;) {
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_flags = 0;
        received = recvmsg(link.socket, &msg, flags);
        if (received >= 0) {
            break;
        }
        const bool interrupted = errno == EINTR || (flags != 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        if (!interrupted || !Wait_Readable(link.socket, deadline)) {
            return -1; // time-out or error
        }
        flags = MSG_DONTWAIT; // a signal cut the wait short: wait out the rest, then take what is there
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

void Link_Discard_Queued() {
    const NetLink& link = g_link;
    if (link.socket < 0) {
        return;
    }
    std::uint8_t scrap;
    for (int i = 0; i < kMaxDiscarded; ++i) {
        if (recv(link.socket, &scrap, sizeof scrap, MSG_DONTWAIT) < 0 && errno != EINTR) {
            return; // queue empty (or an error that the next receive will meet)
        }
    }
}

int Link_Close() {
    NetLink& link = g_link;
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
