// The scripted fake card used by the Ethernet driver tests.
#include "fake_card.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sarnel_test {

// Plays a card over UDP: a background thread records each datagram, then answers it from a
// per-code table or through the test's handler. Run wakes Wait_For when a datagram is recorded,
// and the send methods wake Wait_Sent. One mutex guards the records, the send count, the table and
// the handler, and it is released before an answer goes out. The socket is bound before the thread
// starts and closed after it is joined.
Bytes Hex(const std::string& text, std::size_t length) {
    Bytes bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    if (bytes.size() < length) {
        bytes.resize(length, 0);
    }
    return bytes;
}

std::string To_Hex(const Bytes& bytes) {
    std::string text;
    // Room for two digits, a space and the terminator. The space after the last byte is removed
    // below, so {0x0B, 0x03} gives "0B 03".
    char byte[4];
    for (const auto b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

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
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const sockaddr_in self = Ipv4(address, port);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        throw std::runtime_error("fake card cannot bind " + address + ": " + std::strerror(errno));
    }
    // Started last, so a failed bind throws while there is no thread to join.
    thread_ = std::thread([this] { Run(); });
}

FakeCard::~FakeCard() {
    stop_ = true;
    // Run checks stop_ at least every 20 ms while idle, and must have ended before its socket is
    // closed.
    thread_.join();
    close(socket_);
}

void FakeCard::Answer(std::uint8_t code, Bytes reply) {
    std::lock_guard lock(mutex_);
    answers_[code] = std::move(reply);
}

// A handler takes precedence over the table set by Answer; passing an empty one brings the table
// back into use.
void FakeCard::On_Request(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeCard::Send_To(const sockaddr_in& peer, const Bytes& bytes) {
    sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    // The count rises after sendto returns, so Wait_Sent cannot succeed ahead of the send it waits
    // for.
    std::lock_guard lock(mutex_);
    ++sent_;
    changed_.notify_all();
}

void FakeCard::Send_From(const std::string& address, const sockaddr_in& peer, const Bytes& bytes) {
    const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, so the peer sees a sender other than the card's own
    // socket.
    const sockaddr_in self = Ipv4(address, 0);
    bind(other, reinterpret_cast<const sockaddr*>(&self), sizeof self);
    sendto(other, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    close(other);
    std::lock_guard lock(mutex_);
    ++sent_;
    changed_.notify_all();
}

std::vector<Received> FakeCard::Wait_For(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The test is on the whole history, so datagrams that came before the call count too. On
    // timeout the result is shorter than `count`, which the caller has to check.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return received_.size() >= count; });
    return received_;
}

std::vector<Received> FakeCard::All() {
    std::lock_guard lock(mutex_);
    return received_;
}

bool FakeCard::Wait_Sent(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return sent_ >= count; });
}

void FakeCard::Run() {
    while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            continue;
        }
        std::uint8_t buffer[2048];
        // The CMSG macros read cmsghdr structures in place, so the buffer needs their alignment.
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
        // poll can report a datagram that the kernel then drops; MSG_DONTWAIT keeps the thread
        // from blocking in that case.
        const ssize_t n = recvmsg(socket_, &msg, MSG_DONTWAIT);
        if (n < 0) {
            continue;
        }
        r.bytes.assign(buffer, buffer + n);
        // Stands in when no kernel time stamp comes with the datagram; the loop below replaces it
        // when one does.
        r.arrival = std::chrono::system_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                r.arrival = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
            }
        }
        Handler handler;
        Bytes answer;
        // Kept apart from `answer` because an empty reply is still a datagram to send.
        bool answers = false;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(r);
            changed_.notify_all();
            // The handler is copied here and called after the lock ends: Send_To takes the same
            // mutex, so calling it under the lock would deadlock.
            handler = handler_;
            // An empty datagram has no byte 0 to look up, so it is recorded but gets no answer
            // from the table.
            if (!handler && !r.bytes.empty()) {
                const auto it = answers_.find(r.bytes[0]);
                if (it != answers_.end()) {
                    answer = it->second;
                    answers = true;
                }
            }
        }
        if (handler) {
            handler(*this, r);
        } else if (answers) {
            Send_To(r.from, answer);
        }
    }
}

} // namespace sarnel_test
