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

namespace sarnel_test {

using Bytes = std::vector<std::uint8_t>;

// "0B 03" -> {0x0B, 0x03}, padded with zeros up to `length` when given.
Bytes Hex(const std::string& text, std::size_t length = 0);
std::string To_Hex(const Bytes& bytes);

struct Received {
    Bytes bytes;
    sockaddr_in from{};
    std::chrono::system_clock::time_point arrival; // kernel receive time stamp
};

// Declare whatever a handler captures before the card, so the card's thread stops first.
class FakeCard {
public:
    // Called on the card's thread for every datagram; may call Send_To / Send_From.
    using Handler = std::function<void(FakeCard&, const Received&)>;

    explicit FakeCard(const std::string& address, std::uint16_t port = 4000);
    ~FakeCard();
    FakeCard(const FakeCard&) = delete;
    FakeCard& operator=(const FakeCard&) = delete;

    // Answers every request whose byte 0 is `code` with `reply` (the default: no answer).
    void Answer(std::uint8_t code, Bytes reply);
    // Replaces the per-code answers with a handler of the test's own.
    void On_Request(Handler handler);

    void Send_To(const sockaddr_in& peer, const Bytes& bytes);
    // Sends from another local address (bound to an ephemeral port there).
    void Send_From(const std::string& address, const sockaddr_in& peer, const Bytes& bytes);

    // Waits (up to 2 s) until `count` datagrams have arrived; returns all arrived so far.
    std::vector<Received> Wait_For(std::size_t count);
    std::vector<Received> All();
    // Waits until `count` datagrams have been sent by the card.
    bool Wait_Sent(std::size_t count);

private:
    void Run();

    int socket_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    std::size_t sent_ = 0;
    std::map<std::uint8_t, Bytes> answers_;
    Handler handler_;
    std::thread thread_;
};

sockaddr_in Ipv4(const std::string& address, std::uint16_t port);

} // namespace sarnel_test
