// The serving thread: accepts clients up to the bound, reads their requests without blocking,
// answers each from the cache, hands writes to the cards' poll threads and answers them once the
// card confirmed, and closes clients that stay idle or send what is not Modbus TCP.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <poll.h>

#include "completions.h"
#include "log.h"
#include "request.h"

namespace sarnel_modbus {

struct ServerSettings {
    int max_clients = 64;
    int idle_timeout_s = 60; // 0: never
};

class Server {
public:
    Server(int listen_fd, const ServerSettings& settings, const CardTable& cards, RequestHandler& handler,
           Completions& completions, Log& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until `stop_fd` turns readable.
    void run(int stop_fd);

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        bool waiting = false; // a write is with the card; its job is `job`
        std::uint8_t buffer[2 * kMaxFrameLength];
        std::size_t fill = 0;
        Clock::time_point last_heard{};
        WriteJob job;
    };

    void accept_clients();
    void read_client(int index);
    void serve_buffer(int index);
    void finish_jobs();
    void close_client(int index, const char* why);
    int idle_wait_ms(Clock::time_point now) const;
    void close_idle(Clock::time_point now);

    const int listen_fd_;
    const ServerSettings settings_;
    const CardTable& cards_;
    RequestHandler& handler_;
    Completions& completions_;
    Log& log_;
    std::vector<Client> clients_;
    std::vector<pollfd> fds_;
    std::vector<int> fd_client_; // the client of each entry of fds_ past the first three
};

} // namespace sarnel_modbus
