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

namespace sarnel {
namespace {

using Clock = Monotonic;
// The discard reads the clock once per this many datagrams.
constexpr int kDiscardedPerClockLook = 64;
// Room for any datagram a card rule looks at; longer ones show as truncated.
constexpr std::size_t kScrapSize = 64;

NetLink netLink;

bool Set_Timeout(int socket, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// What one received datagram was.
struct Arrival {
    ssize_t length = -1; // -1: nothing (would block) or an error
    bool error = false;
    bool fromCard = false;
    bool truncated = false;
    std::int64_t timeNs = 0;
};

// Fills in what one received datagram was: its length, whether it came truncated and from the
// card, and its time (the kernel's stamp when the trace asked for one, else `now`).
void Judge(const NetLink& link, msghdr& msg, const sockaddr_in& from, ssize_t length, std::int64_t now,
           Arrival& arrival) {
    arrival.length = length;
    arrival.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    arrival.fromCard = msg.msg_namelen >= sizeof from && from.sin_family == AF_INET &&
                       from.sin_addr.s_addr == link.cardAddress.sin_addr.s_addr;
    arrival.timeNs = now;
    if (msg.msg_control == nullptr) {
        return;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            arrival.timeNs = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
}

// One non-blocking recvmsg, judged by its sender's address; with a trace, the kernel's stamp taken.
Arrival Receive_Now(const NetLink& link, std::uint8_t* buffer, std::size_t capacity) {
    Arrival arrival;
    sockaddr_in from{};
    iovec iov{buffer, capacity};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (link.cardRules) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    ssize_t received;
    do {
        received = recvmsg(link.socket, &msg, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        arrival.error = errno != EAGAIN && errno != EWOULDBLOCK;
        return arrival;
    }
    Judge(link, msg, from, received, link.trace.fn != nullptr ? Realtime_Ns() : 0, arrival);
    return arrival;
}

// Up to `count` datagrams already waiting, in one recvmmsg, each judged as Receive_Now judges one.
// The number received; 0 when none waits, -1 on an error.
int Receive_Many(const NetLink& link, std::uint8_t (*buffers)[kDatagramSize], Arrival* arrivals, int count) {
    constexpr int kMost = 8;
    count = count < kMost ? count : kMost;
    sockaddr_in from[kMost]{};
    iovec iov[kMost];
    alignas(cmsghdr) unsigned char control[kMost][CMSG_SPACE(sizeof(timespec))];
    mmsghdr msgs[kMost]{};
    for (int i = 0; i < count; ++i) {
        iov[i] = iovec{buffers[i], kDatagramSize};
        msgs[i].msg_hdr.msg_name = &from[i];
        msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        if (link.cardRules) {
            msgs[i].msg_hdr.msg_control = control[i];
            msgs[i].msg_hdr.msg_controllen = sizeof control[i];
        }
    }
    int received;
    do {
        received = recvmmsg(link.socket, msgs, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    const std::int64_t now = Realtime_Ns();
    for (int i = 0; i < received; ++i) {
        msghdr& msg = msgs[i].msg_hdr;
        Arrival& arrival = arrivals[i];
        arrival = Arrival{};
        Judge(link, msg, from[i], static_cast<ssize_t>(msgs[i].msg_len), now, arrival);
    }
    return received;
}

bool Is_Reply(const Arrival& arrival, const std::uint8_t* buffer, std::uint8_t code) {
    return arrival.fromCard && !arrival.truncated && arrival.length > 0 && buffer[0] == code;
}

void Trace_Arrival(NetLink& link, const Arrival& arrival, const std::uint8_t* buffer, std::size_t capacity,
                   bool discarded) {
    const std::size_t length = static_cast<std::size_t>(arrival.length) < capacity
                                   ? static_cast<std::size_t>(arrival.length)
                                   : capacity;
    Trace_Frame(link.trace, false, discarded, arrival.timeNs, buffer, static_cast<std::uint32_t>(length));
}

} // namespace

NetLink& Net_Link_Record() {
    return netLink;
}

int Link_Open(NetLink& link, const char* address, std::uint16_t port) {
    ++link.starts; // nothing to start on this platform; counted so Net_Close answers alike

    link.cardAddress = sockaddr_in{};
    link.cardAddress.sin_family = AF_INET;
    link.cardAddress.sin_port = htons(port);
    link.cardAddressUsable =
        address != nullptr && inet_pton(AF_INET, address, &link.cardAddress.sin_addr) == 1;
    link.addressLength = sizeof(sockaddr_in);
    return Link_Open_Socket(link);
}

int Link_Open_Socket(NetLink& link) {
    link.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Set_Timeout(link.socket, SO_SNDTIMEO, kNetTimeout) &&
        Set_Timeout(link.socket, SO_RCVTIMEO, kNetTimeout)) {
        if (link.cardRules) {
            const int on = 1;
            setsockopt(link.socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        }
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

ssize_t Link_Send(NetLink& link, const std::uint8_t* buffer, std::size_t length) {
    if (link.socket < 0 || !link.cardAddressUsable) {
        return -1;
    }
    Clock::time_point deadline{}; // read only when a signal interrupts the send
    for (;;) {
        // Read before the send: on loopback the reply may be stamped before sendto returns.
        const std::int64_t beforeNs = link.cardRules ? Realtime_Ns() : 0;
        const ssize_t sent = sendto(link.socket, buffer, length, 0,
                                    reinterpret_cast<const sockaddr*>(&link.cardAddress), link.addressLength);
        if (sent >= 0) {
            if (link.cardRules) {
                link.sentNs = beforeNs;
            }
            if (link.trace.fn != nullptr) {
                Trace_Frame(link.trace, true, false, link.sentNs, buffer, static_cast<std::uint32_t>(length));
            }
            return sent;
        }
        if (errno != EINTR) {
            return sent;
        }
        if (deadline == Clock::time_point{}) {
            deadline = Clock::now() + kNetTimeout;
        } else if (Clock::now() >= deadline) {
            return sent;
        }
    }
}

ssize_t Link_Receive(NetLink& link, std::uint8_t* buffer, std::size_t capacity) {
    if (link.socket < 0) {
        return -1;
    }
    // The wait is poll's against the monotonic deadline: the socket's receive time-out would be
    // rounded up to the kernel's tick.
    const auto deadline = Clock::now() + link.timeout;
    Arrival arrival;
    for (;;) {
        pollfd p{link.socket, POLLIN, 0};
        if (Poll_Until(&p, 1, deadline) <= 0) {
            return -1; // time-out or error
        }
        arrival = Receive_Now(link, buffer, capacity);
        if (arrival.length >= 0) {
            break;
        }
        if (arrival.error) {
            return -1;
        }
        // Readable, then nothing to take (a datagram the kernel dropped): wait out the rest.
    }
    if (arrival.truncated) {
        return -1; // longer than a reply can be
    }
    if (!arrival.fromCard) {
        return -1; // not from the card
    }
    return arrival.length;
}

ssize_t Link_Take_Reply(NetLink& link, std::uint8_t code, std::uint8_t* buffer, std::size_t capacity) {
    return Link_Take_Reply_In(link, &code, 1, buffer, capacity);
}

ssize_t Link_Take_Reply_In(NetLink& link, const std::uint8_t* codes, int count, std::uint8_t* buffer,
                           std::size_t capacity) {
    const Arrival arrival = Receive_Now(link, buffer, capacity);
    if (arrival.length < 0) {
        return arrival.error ? -1 : 0;
    }
    bool reply = false;
    for (int i = 0; i < count && !reply; ++i) {
        reply = Is_Reply(arrival, buffer, codes[i]);
    }
    if (link.trace.fn != nullptr) {
        Trace_Arrival(link, arrival, buffer, capacity, !reply);
    }
    if (!reply) {
        std::memset(buffer, 0, capacity); // a short reply after it must read as zeros beyond its end
        return 0;
    }
    link.replyNs = arrival.timeNs != 0 ? arrival.timeNs : Realtime_Ns();
    return arrival.length;
}

ssize_t Link_Receive_Reply(NetLink& link, std::uint8_t code, std::uint8_t* buffer, std::size_t capacity,
                           Monotonic::time_point deadline) {
    if (link.socket < 0) {
        return -1;
    }
    for (;;) {
        pollfd p{link.socket, POLLIN, 0};
        if (Poll_Until(&p, 1, deadline) <= 0) {
            return -1;
        }
        const ssize_t taken = Link_Take_Reply(link, code, buffer, capacity);
        if (taken != 0) {
            return taken;
        }
    }
}

int Link_Send_Many(NetLink& link, const std::uint8_t (*requests)[kDatagramSize], int count,
                   std::size_t length, int flags) {
    constexpr int kMost = 8;
    if (link.socket < 0 || !link.cardAddressUsable || count <= 0 || count > kMost) {
        return -1;
    }
    iovec iov[kMost];
    mmsghdr msgs[kMost]{};
    for (int i = 0; i < count; ++i) {
        iov[i] = iovec{const_cast<std::uint8_t*>(requests[i]), length};
        msgs[i].msg_hdr.msg_name = &link.cardAddress;
        msgs[i].msg_hdr.msg_namelen = link.addressLength;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const std::int64_t beforeNs = Realtime_Ns(); // before: a reply may be stamped before sendmmsg returns
    int sent;
    do {
        sent = sendmmsg(link.socket, msgs, static_cast<unsigned>(count), flags);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) {
        return -1;
    }
    if (link.cardRules) {
        link.sentNs = beforeNs;
    }
    for (int i = 0; i < sent && link.trace.fn != nullptr; ++i) {
        Trace_Frame(link.trace, true, false, link.sentNs, requests[i], static_cast<std::uint32_t>(length));
    }
    return sent;
}

int Link_Take_Replies(NetLink& link, const std::uint8_t* codes, int codeCount,
                      std::uint8_t (*replies)[kDatagramSize], bool* accepted, int count,
                      std::int64_t notBeforeNs) {
    Arrival arrivals[8];
    std::memset(replies, 0, sizeof replies[0] * static_cast<std::size_t>(count < 8 ? count : 8));
    const int received = Receive_Many(link, replies, arrivals, count);
    for (int i = 0; i < received; ++i) {
        bool reply = false;
        for (int k = 0; k < codeCount && !reply; ++k) {
            reply = Is_Reply(arrivals[i], replies[i], codes[k]);
        }
        reply = reply && arrivals[i].timeNs >= notBeforeNs;
        accepted[i] = reply;
        if (link.trace.fn != nullptr) {
            Trace_Arrival(link, arrivals[i], replies[i], kDatagramSize, !reply);
        }
        if (reply) {
            link.replyNs = arrivals[i].timeNs;
        }
        // A short reply reads as zeros beyond its end.
        if (arrivals[i].length >= 0 && static_cast<std::size_t>(arrivals[i].length) < kDatagramSize) {
            std::memset(replies[i] + arrivals[i].length, 0,
                        kDatagramSize - static_cast<std::size_t>(arrivals[i].length));
        }
    }
    return received;
}

bool Link_Discard_Queued(NetLink& link) {
    if (link.socket < 0) {
        return true;
    }
    const auto deadline = Clock::now() + link.timeout;
    std::uint8_t scrap[kScrapSize];
    for (int i = 1;; ++i) {
        if (link.trace.fn != nullptr) {
            const Arrival arrival = Receive_Now(link, scrap, sizeof scrap);
            if (arrival.length < 0) {
                return true;
            }
            Trace_Arrival(link, arrival, scrap, sizeof scrap, true);
        } else if (recv(link.socket, scrap, 1, MSG_DONTWAIT) < 0 && errno != EINTR) {
            return true; // queue empty (or an error that the next receive will meet)
        }
        if (i % kDiscardedPerClockLook == 0 && Clock::now() >= deadline) {
            return false; // still datagrams coming: any of them could be taken for the reply
        }
    }
}

int Link_Close(NetLink& link) {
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
