// The scripted UDP fake card: one socket served by a thread that waits with a bounded poll.
#include "tests/support/udp_fake_card.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sarnel_test {

// Plays the remote end of a UDP exchange: a thread receives datagrams on one bound socket, records
// them with their arrival time, then runs the test's handler or sends the reply stored for the
// first byte. Tests set the replies and read the records from their own threads, so these are
// shared under one mutex, and `changed` wakes those who wait for a count of datagrams received or
// sent. Sending takes that mutex too, so it must not be held by whoever calls SendTo or SendFrom.
sockaddr_in Ipv4(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        throw std::runtime_error("bad test address " + address);
    }
    return a;
}

FakeCard::FakeCard(const std::string& address, std::uint16_t port) {
    const sockaddr_in self = Ipv4(address, port);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("fake card has no socket: ") + std::strerror(errno));
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("fake card cannot bind " + address + ": " + std::strerror(error));
    }
    // Started last, when the socket is bound; a constructor that throws earlier leaves no thread
    // to join.
    thread = std::thread([this] { Run(); });
}

FakeCard::~FakeCard() {
    // Run sees the flag after at most one 20 ms poll, plus any handler in progress. The socket
    // closes after the join, as the thread uses it until then.
    stopping = true;
    thread.join();
    ::close(fd);
}

void FakeCard::Answer(std::uint8_t code, Bytes reply) {
    std::lock_guard lock(mutex);
    answers[code] = std::move(reply);
}

void FakeCard::OnRequest(Handler newHandler) {
    std::lock_guard lock(mutex);
    handler = std::move(newHandler);
}

void FakeCard::SendTo(const sockaddr_in& peer, const Bytes& bytes) {
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    std::lock_guard lock(mutex);
    ++sentCount;
    changed.notify_all();
}

void FakeCard::SendFrom(const std::string& address, const sockaddr_in& peer, const Bytes& bytes) {
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free one.
    const sockaddr_in self = Ipv4(address, 0);
    bind(other, reinterpret_cast<const sockaddr*>(&self), sizeof self);
    sendto(other, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    ::close(other);
    std::lock_guard lock(mutex);
    ++sentCount;
    changed.notify_all();
}

std::vector<Received> FakeCard::WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    // A timeout is not reported: the caller gets what has arrived and must check the size.
    changed.wait_for(lock, std::chrono::seconds(2), [&] { return received.size() >= count; });
    return received;
}

std::vector<Received> FakeCard::All() {
    std::lock_guard lock(mutex);
    return received;
}

bool FakeCard::WaitSent(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(2), [&] { return sentCount >= count; });
}

void FakeCard::Run() {
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            continue;
        }
        std::uint8_t buffer[2048];
        // The CMSG macros read headers in place, so the buffer needs their alignment.
        alignas(cmsghdr) char control[256];
        Received r;
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        msg.msg_name = &r.from;
        msg.msg_namelen = sizeof r.from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // The kernel may drop a datagram after poll has announced it; a blocking read would then
        // hold up the destructor.
        const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            continue;
        }
        r.bytes.assign(buffer, buffer + n);
        // Stands in when the kernel supplied no time stamp.
        r.arrival = std::chrono::system_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                timespec ts;
                // Copied because the data of a control message need not be aligned for a timespec.
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                r.arrival = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
            }
        }
        Handler serve;
        Bytes answer;
        bool answering = false;
        {
            std::lock_guard lock(mutex);
            received.push_back(r);
            changed.notify_all();
            // The handler is copied here and called after the lock is released, so it can use
            // SendTo, Answer or All without a deadlock.
            serve = handler;
            // A handler takes precedence over the stored replies. An empty datagram has no first
            // byte: it is recorded but gets no stored reply.
            if (!serve && !r.bytes.empty()) {
                const auto it = answers.find(r.bytes[0]);
                if (it != answers.end()) {
                    answer = it->second;
                    answering = true;
                }
            }
        }
        if (serve) {
            serve(*this, r);
        } else if (answering) {
            SendTo(r.from, answer);
        }
    }
}

} // namespace sarnel_test
