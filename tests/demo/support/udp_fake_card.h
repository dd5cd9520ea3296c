// UdpFakeCard: a scripted card on UDP 127.0.0.N:4000 that records every datagram and answers by code.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class UdpFakeCard {
public:
    using Bytes = std::vector<uint8_t>;

    // Binds 127.0.0.`host`:4000; ok() tells whether that worked. The init request (0xF0) is answered
    // with its own code unless a reply is scripted for it.
    explicit UdpFakeCard(int host);
    ~UdpFakeCard();
    UdpFakeCard(const UdpFakeCard&) = delete;
    UdpFakeCard& operator=(const UdpFakeCard&) = delete;

    bool ok() const { return m_fd >= 0; }
    std::string address() const { return m_address; }

    // Answers every later request whose byte 0 is `code` with `reply`.
    void script(uint8_t code, Bytes reply);
    // Every datagram received so far, in order.
    std::vector<Bytes> received() const;
    // Waits up to `timeoutMs` for at least `count` datagrams; returns whether they came.
    bool waitFor(size_t count, int timeoutMs = 2000) const;

private:
    void run();

    std::string m_address;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::map<uint8_t, Bytes> m_replies;
    std::vector<Bytes> m_received;
    std::thread m_thread;
};
