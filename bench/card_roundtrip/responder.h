// A loopback card for the benchmarks: answers every datagram at once with its code and a payload.
#pragma once

#include <netinet/in.h>

#include <string>
#include <thread>

namespace sarnel_bench {

class Responder {
public:
    // Binds ADDRESS:4000; Ok() is false when it cannot.
    explicit Responder(const std::string& address);
    ~Responder(); // stops the thread
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    bool Ok() const { return socket >= 0; }
    const sockaddr_in& Address() const { return address; }

private:
    void Run();
    int socket = -1;
    sockaddr_in address{};
    std::thread thread;
};

} // namespace sarnel_bench
