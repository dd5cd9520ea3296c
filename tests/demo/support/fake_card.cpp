// Scripted fake card: one UDP socket served by a thread that waits with a bounded poll.
#include "fake_card.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Serves a scripted card on a UDP socket from one background thread. Serve waits in short polls,
// and for a received datagram it logs the bytes, builds the reply from the state or changes the
// outputs under m_mutex, then notifies waiters and sends outside the lock. The setters, the log
// queries and WaitForCount share that mutex with the thread. The constructor starts the thread
// only after the socket is bound, and the destructor stops it before the socket is closed.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

FakeCard::FakeCard(const std::string& address) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return;
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(4000);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        // A failure here leaves m_socket at -1 and no thread started, so Listening() is false and
        // the destructor has nothing to join or close.
        return;
    }
    // Stored before the thread starts, because Serve reads m_socket without a lock.
    m_socket = s;
    m_thread = std::thread([this] { Serve(); });
}

FakeCard::~FakeCard() {
    // Serve sees the flag after at most about one 20 ms poll. The join must come before the close,
    // or the thread could still use the closed descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

void FakeCard::Serve() {
    while (!m_stop) {
        pollfd pfd{m_socket, POLLIN, 0};
        // Time-outs and errors both go back to the loop test, which is where a stop is noticed.
        if (::poll(&pfd, 1, 20) <= 0)
            continue;
        // The zero fill makes a short 0x10 request read as bit 0 or level off. A datagram longer
        // than 64 bytes is cut to 64.
        std::uint8_t request[64] = {};
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(m_socket, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Skipping empty datagrams keeps the log free of empty entries, which WaitForCount needs
        // because it reads r[0] unchecked.
        if (n <= 0)
            continue;
        std::uint8_t reply[32] = {};
        bool answer = true;
        {
            std::lock_guard lock(m_mutex);
            m_log.emplace_back(request, request + n);
            const std::uint8_t code = request[0];
            reply[0] = code;
            switch (code) {
            case 0xF0:
                break;
            case 0x01:
                // The axes start at reply bytes 1, 5 and 9, low byte first; a count of -2 is sent
                // as FE FF FF FF.
                for (int i = 0; i < 3; ++i)
                    Put32(reply + 1 + 4 * i, std::uint32_t(m_counts[i]));
                break;
            case 0x03:
                for (int i = 0; i < 3; ++i)
                    Put32(reply + 1 + 4 * i, std::uint32_t(m_latch[i]));
                break;
            case 0x07:
                Put32(reply + 1, m_status);
                break;
            case 0x12:
                reply[1] = m_outputs;
                break;
            case 0x13:
                reply[1] = std::uint8_t(m_inputs);
                reply[2] = std::uint8_t(m_inputs >> 8);
                break;
            case 0x1F:
                reply[1] = m_arm;
                reply[2] = m_fpga;
                break;
            case 0x10:
                // Bits run from 1 to 8: bit 8 gives the mask 0x80, while 0 or 9 changes nothing.
                if (request[1] >= 1 && request[1] <= 8) {
                    const std::uint8_t bit = std::uint8_t(1u << (request[1] - 1));
                    m_outputs = request[2] ? (m_outputs | bit) : (m_outputs & ~bit);
                }
                answer = false;
                break;
            default:
                answer = false; // send-only commands get no reply
                break;
            }
            // Silence holds back only the reply; the request has already been logged and has had
            // its effect on the outputs.
            if (m_silent.count(code))
                answer = false;
        }
        // The lock is free by now, so a woken waiter can test its condition at once. The reply may
        // not have been sent yet when that waiter returns.
        m_logged.notify_all();
        if (answer)
            ::sendto(m_socket, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

void FakeCard::SetCounts(std::int32_t x, std::int32_t y, std::int32_t z) {
    // Held across all three axes, so one reply carries values from a single call.
    std::lock_guard lock(m_mutex);
    m_counts[0] = x, m_counts[1] = y, m_counts[2] = z;
}

void FakeCard::SetStatus(std::uint32_t status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void FakeCard::SetLatch(std::int32_t x, std::int32_t y, std::int32_t z) {
    std::lock_guard lock(m_mutex);
    m_latch[0] = x, m_latch[1] = y, m_latch[2] = z;
}

void FakeCard::SetInputs(std::uint16_t inputs) {
    std::lock_guard lock(m_mutex);
    m_inputs = inputs;
}

void FakeCard::SetOutputs(std::uint8_t outputs) {
    std::lock_guard lock(m_mutex);
    m_outputs = outputs;
}

std::uint8_t FakeCard::Outputs() const {
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

void FakeCard::SetVersions(std::uint8_t arm, std::uint8_t fpga) {
    std::lock_guard lock(m_mutex);
    m_arm = arm, m_fpga = fpga;
}

void FakeCard::Silence(std::uint8_t code, bool silent) {
    std::lock_guard lock(m_mutex);
    if (silent)
        m_silent.insert(code);
    else
        m_silent.erase(code);
}

std::vector<std::vector<std::uint8_t>> FakeCard::Requests() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go through it while the thread appends to the log.
    return m_log;
}

int FakeCard::Count(std::uint8_t code) const {
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_log.begin(), m_log.end(),
                             [code](const auto& r) { return !r.empty() && r[0] == code; }));
}

bool FakeCard::WaitForCount(std::uint8_t code, int n, int ms) const {
    std::unique_lock lock(m_mutex);
    // Requests that came before the call count as well, back to the last ClearLog. The result is
    // false when the time runs out first.
    return m_logged.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return std::count_if(m_log.begin(), m_log.end(), [code](const auto& r) { return r[0] == code; }) >= n;
    });
}

void FakeCard::ClearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}
