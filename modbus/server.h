// The serving thread: accepts clients up to the bound (the one silent longest gives way to a
// newcomer), reads their requests without blocking, answers each from the cache, hands writes to
// the cards' poll threads and answers them once the card confirmed, and closes clients that stay
// idle, leave a request unfinished or send what is not Modbus TCP. Out of file descriptors, it
// stops accepting until one is free.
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

// A request begun must be whole within this long, whatever the idle time-out.
constexpr int kFrameTimeoutS = 5;

class Server {
public:
    Server(std::vector<int> listen_fds, const ServerSettings& settings, const CardTable& cards,
           RequestHandler& handler, Completions& completions, Log& log);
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
        Clock::time_point last_request{};  // accepted, or the last whole request answered
        Clock::time_point frame_started{}; // when the unfinished request in `buffer` began
        char peer[64] = {};                // ADDRESS:PORT, for the log
        WriteJob job;
    };

    void accept_clients(int listen_fd, Clock::time_point now);
    Client* slot_for_newcomer();
    void read_client(int index);
    void serve_buffer(int index);
    void finish_jobs();
    void close_client(int index, const char* why);
    Clock::time_point deadline(const Client& c) const;
    int wait_ms(Clock::time_point now) const;
    void close_overdue(Clock::time_point now);

    const std::vector<int> listen_fds_;
    const ServerSettings settings_;
    const CardTable& cards_;
    RequestHandler& handler_;
    Completions& completions_;
    Log& log_;
    std::vector<Client> clients_;
    std::vector<pollfd> fds_;
    std::vector<int> fd_client_; // the client of each entry of fds_ past the fixed ones

    // Out of descriptors: the listeners are not polled until a client closes or retry_at_ comes.
    bool accepting_ = true;
    bool out_of_descriptors_ = false; // said once, until the backlog is taken again
    Clock::time_point retry_at_{};
};

} // namespace sarnel_modbus
