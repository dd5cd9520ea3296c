// A loopback card for the benchmarks: answers every datagram at once with its code and a payload.
#include "responder.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace sarnel_bench {

namespace {
// Binds a UDP socket to port 4000 and serves it from one thread, which sends 32 bytes back for
// each datagram, the first copied from the request. The thread starts only after a successful
// bind; otherwise socket stays -1 and the destructor has nothing to undo. A one-byte datagram
// holding this value wakes the blocking recvfrom and ends the loop, so the destructor can join the
// thread before it closes the socket.
constexpr std::uint8_t kStop = 0xEE;
}

Responder::Responder(const std::string& text) {
    address.sin_family = AF_INET;
    address.sin_port = htons(4000);
    inet_pton(AF_INET, text.c_str(), &address.sin_addr);
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        socket = -1;
        return;
    }
    thread = std::thread(&Responder::Run, this);
}

Responder::~Responder() {
    if (socket < 0) {
        return;
    }
    const int stopper = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const std::uint8_t stop = kStop;
    sendto(stopper, &stop, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    thread.join();
    close(stopper);
    close(socket);
}

void Responder::Run() {
    std::uint8_t in[64];
    std::uint8_t out[32];
    for (int i = 0; i < 32; ++i) {
        // The largest value is 31 * 7 = 217, so the pattern fits a byte without wrapping.
        out[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t n = recvfrom(socket, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (n <= 0) {
            continue;
        }
        if (in[0] == kStop) {
            return;
        }
        out[0] = in[0];
        sendto(socket, out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&peer), length);
    }
}

} // namespace sarnel_bench
