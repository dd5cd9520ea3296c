// The serving loop: one poll() over the stop signal, the finished writes, the listener and the clients.
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frame.h"

namespace sarnel_modbus {

namespace {

constexpr int kLongestWaitMs = 1000;

} // namespace

// The client slots are made once and not resized later. Cards hold pointers to the job inside a
// slot while they work, and growing the vector would leave those dangling.
Server::Server(int listen_fd, const ServerSettings& settings, const CardTable& cards, RequestHandler& handler,
               Completions& completions, Log& log)
    : listen_fd_(listen_fd), settings_(settings), cards_(cards), handler_(handler), completions_(completions),
      log_(log), clients_(static_cast<std::size_t>(settings.max_clients)) {
    fds_.reserve(clients_.size() + 3);
    fd_client_.reserve(clients_.size());
}

Server::~Server() {
    for (Client& c : clients_) {
        if (c.fd >= 0)
            close(c.fd);
    }
}

// Rebuilds the poll list each turn: stop signal, completions and listener at 0 to 2, clients from
// 3. fd_client_ leads back to the slots: with slots 0 and 4 in use, fds_[4] belongs to
// fd_client_[1], which is 4.
void Server::run(int stop_fd) {
    for (;;) {
        fds_.clear();
        fd_client_.clear();
        fds_.push_back({stop_fd, POLLIN, 0});
        fds_.push_back({completions_.fd(), POLLIN, 0});
        fds_.push_back({listen_fd_, POLLIN, 0});
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (clients_[i].fd < 0)
                continue;
            // A client whose write is with the card is not read until it is answered.
            fds_.push_back({clients_[i].fd, static_cast<short>(clients_[i].waiting ? 0 : POLLIN), 0});
            fd_client_.push_back(static_cast<int>(i));
        }
        // When a signal interrupts the wait, revents are still the zeros set above, so the turn
        // goes on to the idle check alone.
        const int n = poll(fds_.data(), fds_.size(), idle_wait_ms(Clock::now()));
        if (n < 0 && errno != EINTR) {
            log_.warn(std::string("poll: ") + std::strerror(errno));
            return;
        }
        if (fds_[0].revents)
            return;
        if (fds_[1].revents)
            finish_jobs();
        for (std::size_t k = 3; k < fds_.size(); ++k) {
            if (fds_[k].revents)
                read_client(fd_client_[k - 3]);
        }
        // Accepting comes after the reads: a slot freed in this turn and reused earlier would get
        // the old connection's events applied to the new one.
        if (fds_[2].revents)
            accept_clients();
        close_idle(Clock::now());
    }
}

void Server::accept_clients() {
    for (;;) {
        // Non-blocking, so that one client that is slow to send or receive cannot hold up the
        // loop.
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or out of descriptors: the backlog keeps them
        }
        // A slot whose client left during a write stays taken until its job comes back, since a
        // new client would share that job.
        auto free = std::find_if(clients_.begin(), clients_.end(),
                                 [](const Client& c) { return c.fd < 0 && !c.waiting; });
        // The surplus connection is accepted and closed at once, so it does not sit in the backlog
        // and wake poll again.
        if (free == clients_.end()) {
            log_.detail("client refused: " + std::to_string(settings_.max_clients) + " clients already");
            close(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        free->fd = fd;
        free->fill = 0;
        free->last_heard = Clock::now();
    }
}

void Server::read_client(int index) {
    Client& c = clients_[static_cast<std::size_t>(index)];
    // finish_jobs may have closed this client earlier in the same turn, after poll reported it.
    if (c.fd < 0)
        return;
    if (c.waiting) {
        // Only a hang-up or an error is reported for a client that is not read.
        close_client(index, "hung up");
        return;
    }
    const ssize_t n = recv(c.fd, c.buffer + c.fill, sizeof c.buffer - c.fill, 0);
    if (n == 0) {
        close_client(index, "closed");
        return;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            close_client(index, std::strerror(errno));
        return;
    }
    c.fill += static_cast<std::size_t>(n);
    c.last_heard = Clock::now();
    serve_buffer(index);
}

// Answers the whole requests in the client's buffer, up to a write that has to wait for the card.
void Server::serve_buffer(int index) {
    Client& c = clients_[static_cast<std::size_t>(index)];
    std::size_t at = 0;
    // Stopping at a deferred write keeps answers in request order: later requests stay in the
    // buffer until finish_jobs calls this again.
    while (c.fd >= 0 && !c.waiting) {
        const int length = frame_length(c.buffer + at, c.fill - at);
        if (length < 0) {
            close_client(index, "sent what is not Modbus TCP");
            return;
        }
        if (length == 0)
            break;
        const Handled h = handler_.handle(c.fd, c.buffer + at, length, c.job);
        // Moves past the request before looking at the outcome, so a deferred write is not served
        // a second time.
        at += static_cast<std::size_t>(length);
        if (h == Handled::kSendFailed) {
            close_client(index, "does not take its answers");
            return;
        }
        if (h == Handled::kDeferred) {
            c.job.client = index;
            c.waiting = true;
            if (!cards_[static_cast<std::size_t>(c.job.unit)]->submit(&c.job)) {
                c.waiting = false; // cannot happen: one job per client, inboxes as large as the bound
                close_client(index, "too many writes");
                return;
            }
        }
    }
    // Brings the unserved rest to the front: with 30 bytes held and 12 served, 18 move. Paths that
    // close the client return earlier, because fill is then 0 and the subtraction would wrap.
    std::memmove(c.buffer, c.buffer + at, c.fill - at);
    c.fill -= at;
}

void Server::finish_jobs() {
    while (WriteJob* job = completions_.pop()) {
        const int index = job->client;
        Client& c = clients_[static_cast<std::size_t>(index)];
        c.waiting = false;
        if (c.fd < 0)
            continue; // the client left while the card worked: the slot is free now
        // The time the card took does not count as the client's silence.
        c.last_heard = Clock::now();
        if (!handler_.finish(c.fd, *job)) {
            close_client(index, "does not take its answers");
            continue;
        }
        // Requests that came in behind the write are already in the buffer, so poll may not report
        // them again.
        serve_buffer(index);
    }
}

// Leaves waiting as it is, so a slot whose job is still with a card is not given away.
void Server::close_client(int index, const char* why) {
    Client& c = clients_[static_cast<std::size_t>(index)];
    log_.detail(std::string("client ") + std::to_string(index) + " " + why);
    close(c.fd);
    c.fd = -1;
    c.fill = 0;
}

// Gives the time to the nearest idle deadline, at most a second. Clients waiting for a card have
// no deadline.
int Server::idle_wait_ms(Clock::time_point now) const {
    if (settings_.idle_timeout_s == 0)
        return kLongestWaitMs;
    long long wait = kLongestWaitMs;
    const auto idle = std::chrono::seconds(settings_.idle_timeout_s);
    for (const Client& c : clients_) {
        if (c.fd < 0 || c.waiting)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(c.last_heard + idle - now).count();
        // The cast drops fractions, so 250.7 ms left becomes 250; the added 1 keeps poll from
        // waking just too early. An overdue client gives 0, not a negative wait, which poll would
        // take as endless.
        wait = std::min(wait, std::max(0LL, static_cast<long long>(left) + 1));
    }
    return static_cast<int>(wait);
}

void Server::close_idle(Clock::time_point now) {
    if (settings_.idle_timeout_s == 0)
        return;
    const auto idle = std::chrono::seconds(settings_.idle_timeout_s);
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        const Client& c = clients_[i];
        if (c.fd >= 0 && !c.waiting && now - c.last_heard >= idle)
            close_client(static_cast<int>(i), "idle");
    }
}

} // namespace sarnel_modbus
