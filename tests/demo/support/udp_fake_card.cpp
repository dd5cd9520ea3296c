// UdpFakeCard: a thread that waits on the socket and a wake pipe, records requests and sends replies.
#include "udp_fake_card.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Records UDP datagrams and answers them from a table of scripted replies keyed by the first byte.
// A background thread sleeps without a time limit on both the socket and a pipe; the destructor
// writes to the pipe to end it. Replies and recorded datagrams are shared with the test under
// m_mutex.
UdpFakeCard::UdpFakeCard(int host) : m_address("127.0.0." + std::to_string(host)) {
    m_replies[0xF0] = {0xF0};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(4000);
    ::inet_pton(AF_INET, m_address.c_str(), &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return;
    }
    // Set only when both the bind and the pipe succeeded, so ok() covers the two, and before the
    // thread starts, because run() reads it unlocked.
    m_fd = fd;
    m_thread = std::thread([this] { run(); });
}

UdpFakeCard::~UdpFakeCard() {
    if (m_thread.joinable()) {
        const char stop = 1;
        // This byte ends the endless poll in run(); without it the join would never return.
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_fd, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

// Replaces an earlier reply for the code. An empty reply silences it, since run() sends nothing
// then.
void UdpFakeCard::script(uint8_t code, Bytes reply) {
    std::lock_guard lock(m_mutex);
    m_replies[code] = std::move(reply);
}

std::vector<UdpFakeCard::Bytes> UdpFakeCard::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool UdpFakeCard::waitFor(size_t count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    // Counts datagrams of every code, empty ones included, from construction on.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= count; });
}

void UdpFakeCard::run() {
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A stop is tested before the socket is read, so datagrams still queued at that moment
        // stay unrecorded.
        if (fds[1].revents != 0)
            return;
        uint8_t buffer[256];
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLen);
        if (n < 0)
            continue;
        Bytes request(buffer, buffer + n);
        Bytes reply;
        {
            std::lock_guard lock(m_mutex);
            // The reply is copied under the lock, so script() may replace the entry while the copy
            // is being sent. The lookup must precede the move of request below.
            if (!request.empty())
                if (const auto it = m_replies.find(request[0]); it != m_replies.end())
                    reply = it->second;
            m_received.push_back(std::move(request));
        }
        m_arrived.notify_all();
        if (!reply.empty())
            ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLen);
    }
}
