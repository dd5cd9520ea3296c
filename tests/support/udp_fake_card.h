// A scripted fake card on UDP ADDRESS:4000 that records each datagram and answers as a test says.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hex.h"

namespace sarnel_test {

struct Received {
    Bytes bytes;
    sockaddr_in from{};
    std::chrono::system_clock::time_point arrival; // kernel receive time stamp
};

// Declare whatever a handler captures before the card, so the card's thread stops first.
class FakeCard {
public:
    // Called on the card's thread for every datagram, after it is recorded; may call SendTo / SendFrom.
    using Handler = std::function<void(FakeCard&, const Received&)>;

    // Binds ADDRESS:port (throws std::runtime_error when it cannot) and serves on a thread of its own.
    explicit FakeCard(const std::string& address, std::uint16_t port = 4000);
    ~FakeCard();
    FakeCard(const FakeCard&) = delete;
    FakeCard& operator=(const FakeCard&) = delete;

    // Answers every request whose byte 0 is `code` with `reply` (the default: no answer).
    void Answer(std::uint8_t code, Bytes reply);
    // Replaces the per-code answers with a handler of the test's own.
    void OnRequest(Handler handler);

    void SendTo(const sockaddr_in& peer, const Bytes& bytes);
    // Sends from another local address (bound to an ephemeral port there).
    void SendFrom(const std::string& address, const sockaddr_in& peer, const Bytes& bytes);

    // Waits (up to 2 s) until `count` datagrams have arrived; returns all arrived so far.
    std::vector<Received> WaitFor(std::size_t count);
    std::vector<Received> All();
    // Waits (up to 2 s) until `count` datagrams have been sent by the card.
    bool WaitSent(std::size_t count);

private:
    void Run();

    int fd = -1;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Received> received;
    std::size_t sentCount = 0;
    std::map<std::uint8_t, Bytes> answers;
    Handler handler;
    std::thread thread;
};

// ADDRESS:port as a socket address; throws std::runtime_error on a text that is no IPv4 address.
sockaddr_in Ipv4(const std::string& address, std::uint16_t port);

} // namespace sarnel_test
