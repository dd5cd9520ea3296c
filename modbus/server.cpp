// The serving loop: one poll() over the stop signal, the finished writes, the listeners and the clients.
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frame.h"

namespace sarnel_modbus {

namespace {

// Serves all clients from one thread with non-blocking sockets and a fixed array of client slots.
// Each round of run() rebuilds the poll list, answers finished writes, reads clients, accepts
// newcomers and closes the overdue, in that order. serve_buffer() cuts received bytes into
// requests; a deferred write lends the slot's job to the card's thread and sets `waiting`. Until
// finish_jobs() gets the job back, the slot may be neither read nor reused, even if its client has
// gone.
constexpr int kLongestWaitMs = 1000;
constexpr auto kRetryAccept = std::chrono::seconds(1); // out of descriptors: accept again after this
constexpr std::size_t kFixedFds = 2;                   // the stop signal, the finished writes

void peer_text(const sockaddr_storage& from, char* out, std::size_t size) {
    // Stays "?" if inet_ntop() fails, so the text is still usable.
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (from.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&from);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        std::snprintf(out, size, "%s:%u", host, port);
    } else if (from.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&from);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
        // Brackets keep the port apart from the colons of an IPv6 address.
        std::snprintf(out, size, "[%s]:%u", host, port);
    } else {
        std::snprintf(out, size, "?");
    }
}

// Shortages in the process or the system, which trying again at once would not cure;
// accept_clients() pauses on them.
bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

// clients_ gets its full size here and must not grow later: the cards' threads hold pointers to
// the jobs inside it.
Server::Server(std::vector<int> listen_fds, const ServerSettings& settings, const CardTable& cards,
               RequestHandler& handler, Completions& completions, Log& log)
    : listen_fds_(std::move(listen_fds)), settings_(settings), cards_(cards), handler_(handler),
      completions_(completions), log_(log), clients_(static_cast<std::size_t>(settings.max_clients)) {
    // Room for the fullest round, so that rebuilding the lists in run() does not allocate.
    fds_.reserve(clients_.size() + kFixedFds + listen_fds_.size());
    fd_client_.reserve(clients_.size());
}

Server::~Server() {
    // Closes the clients only; the stop signal and the listeners are left to their owner.
    for (Client& c : clients_) {
        if (c.fd >= 0)
            close(c.fd);
    }
}

void Server::run(int stop_fd) {
    for (;;) {
        const Clock::time_point before = Clock::now();
        if (!accepting_ && before >= retry_at_)
            accepting_ = true;
        fds_.clear();
        fd_client_.clear();
        // The order matters: entry 0 is the stop signal, 1 the finished writes, then the
        // listeners, then the clients. The code after poll() finds them by position.
        fds_.push_back({stop_fd, POLLIN, 0});
        fds_.push_back({completions_.fd(), POLLIN, 0});
        // A paused listener keeps its entry with no events asked for, so the positions stay the
        // same.
        for (const int fd : listen_fds_)
            fds_.push_back({fd, static_cast<short>(accepting_ ? POLLIN : 0), 0});
        const std::size_t first_client = fds_.size();
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (clients_[i].fd < 0)
                continue;
            // A client whose write is with the card is not read until it is answered.
            fds_.push_back({clients_[i].fd, static_cast<short>(clients_[i].waiting ? 0 : POLLIN), 0});
            // Free slots are skipped, so an entry's position is not its slot number. Entry
            // first_client + j belongs to slot fd_client_[j].
            fd_client_.push_back(static_cast<int>(i));
        }
        // A time-out returns 0 and runs on through the loops, which find no events, to
        // close_overdue().
        const int n = poll(fds_.data(), fds_.size(), wait_ms(before));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            log_.warn(std::string("poll: ") + std::strerror(errno));
            return;
        }
        if (fds_[0].revents)
            return;
        // Comes before the reads and may close clients that are still in this round's list;
        // read_client() checks for that.
        if (fds_[1].revents)
            finish_jobs();
        for (std::size_t k = first_client; k < fds_.size(); ++k) {
            if (fds_[k].revents)
                read_client(fd_client_[k - first_client]);
        }
        // The listeners come after the clients. A newcomer placed earlier in a slot just freed
        // would be read on the events of the descriptor that was there before.
        const Clock::time_point now = Clock::now();
        for (std::size_t k = kFixedFds; k < first_client; ++k) {
            // accepting_ is tested again because the first listener may have run out of
            // descriptors and paused them all.
            if (fds_[k].revents && accepting_)
                accept_clients(fds_[k].fd, now);
        }
        close_overdue(now);
    }
}

// Takes connections until accept4() has none left, so the listeners must be non-blocking;
// otherwise the last call would hold up the whole loop.
void Server::accept_clients(int listen_fd, Clock::time_point now) {
    for (;;) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd =
            accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An aborted connection says nothing about those queued behind it.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (out_of_descriptors(errno)) {
                // The listener stays readable: polling it now would spin. The backlog keeps them.
                if (!out_of_descriptors_)
                    log_.warn(std::string("not taking connections while out of file descriptors (") +
                              std::strerror(errno) + ")");
                out_of_descriptors_ = true;
                accepting_ = false;
                retry_at_ = now + kRetryAccept;
            } else if (out_of_descriptors_) {
                // Reached when accept4() fails for another reason, as it does once the backlog is
                // empty. close_client() resumes accepting but leaves this flag, so a shortage that
                // goes on is not logged again.
                out_of_descriptors_ = false;
                log_.warn("taking connections again");
            }
            return;
        }
        // Kept apart from the slot, because slot_for_newcomer() may close that slot's client and
        // log it under its old address.
        char peer[sizeof Client::peer];
        peer_text(from, peer, sizeof peer);
        Client* slot = slot_for_newcomer();
        if (!slot) {
            log_.detail(std::string("client ") + peer + " refused: " + std::to_string(settings_.max_clients) +
                        " clients, each with a write under way");
            close(fd);
            continue;
        }
        const int on = 1;
        // Sends small answers at once instead of holding them back for more data. A failure costs
        // only delay, so the result is not checked.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // `waiting` is already false in a slot handed out here, and frame_started is only looked
        // at once fill is above 0.
        slot->fd = fd;
        slot->fill = 0;
        slot->last_request = now;
        std::memcpy(slot->peer, peer, sizeof peer);
        log_.detail(std::string("client ") + peer + " connected");
    }
}

// A free slot, else the one of the client silent longest, which is closed; null when every
// client waits for a write.
Server::Client* Server::slot_for_newcomer() {
    Client* oldest = nullptr;
    for (Client& c : clients_) {
        // A slot without a descriptor can still be waiting: its client left while the card's
        // thread was using the job. Reusing it now would overwrite that job.
        if (c.fd < 0 && !c.waiting)
            return &c;
        if (c.fd >= 0 && !c.waiting && (!oldest || c.last_request < oldest->last_request))
            oldest = &c;
    }
    if (oldest)
        close_client(static_cast<int>(oldest - clients_.data()), "gave way to a newcomer");
    return oldest;
}

void Server::read_client(int index) {
    Client& c = clients_[static_cast<std::size_t>(index)];
    // finish_jobs() may have closed this client earlier in the same round.
    if (c.fd < 0)
        return;
    if (c.waiting) {
        // Only a hang-up or an error is reported for a client that is not read.
        close_client(index, "hung up");
        return;
    }
    // The buffer holds two frames and whole ones are served at once, so there is room as long as a
    // frame fits kMaxFrameLength. A size of 0 would make recv() return 0, which is taken for a
    // close.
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
    // Only the first bytes start the clock, so a client that sends a request byte by byte does not
    // gain time.
    if (c.fill == 0)
        c.frame_started = Clock::now();
    c.fill += static_cast<std::size_t>(n);
    serve_buffer(index);
}

// Answers the whole requests in the client's buffer, up to a write that has to wait for the card.
// Only a whole request counts as hearing from the client.
void Server::serve_buffer(int index) {
    Client& c = clients_[static_cast<std::size_t>(index)];
    std::size_t at = 0;
    while (c.fd >= 0 && !c.waiting) {
        // Negative means not Modbus TCP, 0 means more bytes are needed, otherwise it is the length
        // of the whole request at `at`.
        const int length = frame_length(c.buffer + at, c.fill - at);
        if (length < 0) {
            close_client(index, "sent what is not Modbus TCP");
            return;
        }
        if (length == 0)
            break;
        c.last_request = Clock::now();
        const Handled h = handler_.handle(c.fd, c.buffer + at, length, c.job);
        at += static_cast<std::size_t>(length);
        if (h == Handled::kSendFailed) {
            close_client(index, "does not take its answers");
            return;
        }
        if (h == Handled::kDeferred) {
            // Set before submit(), since the card's thread may work on the job from then on;
            // finish_jobs() finds the client by this index.
            c.job.client = index;
            c.waiting = true;
            if (!cards_[static_cast<std::size_t>(c.job.unit)]->submit(&c.job)) {
                c.waiting = false; // cannot happen: one job per client, inboxes as large as the bound
                close_client(index, "too many writes");
                return;
            }
        }
    }
    if (at == 0)
        return;
    // Requests behind a deferred write stay in the buffer. With 12 of 20 bytes used, the other 8
    // move to the front; the ranges may overlap, hence memmove().
    std::memmove(c.buffer, c.buffer + at, c.fill - at);
    c.fill -= at;
    if (c.fill > 0)
        c.frame_started = c.last_request; // the rest begins a request of its own
}

void Server::finish_jobs() {
    while (WriteJob* job = completions_.pop()) {
        const int index = job->client;
        Client& c = clients_[static_cast<std::size_t>(index)];
        // The job is back, so the slot can be read or given away again.
        c.waiting = false;
        if (c.fd < 0)
            continue; // the client left while the card worked: the slot is free now
        // The time spent on the card is not held against the client, neither as idle time nor for
        // a request begun behind the write, as the server was not reading.
        c.last_request = Clock::now();
        if (c.fill > 0)
            c.frame_started = c.last_request;
        if (!handler_.finish(c.fd, *job)) {
            close_client(index, "does not take its answers");
            continue;
        }
        // Requests already in the buffer would not wake poll() again, so they are served now.
        serve_buffer(index);
    }
}

void Server::close_client(int index, const char* why) {
    Client& c = clients_[static_cast<std::size_t>(index)];
    log_.detail(std::string("client ") + c.peer + " " + why);
    close(c.fd);
    // `waiting` is left as it is: if a write is under way, the slot stays reserved until
    // finish_jobs() clears it.
    c.fd = -1;
    c.fill = 0;
    accepting_ = true; // a descriptor is free
}

// When the client is closed unless it sends a whole request first; max() for never.
Server::Clock::time_point Server::deadline(const Client& c) const {
    Clock::time_point at = Clock::time_point::max();
    if (settings_.idle_timeout_s > 0)
        at = c.last_request + std::chrono::seconds(settings_.idle_timeout_s);
    // The earlier limit wins. With an idle time-out of 60 s and the last request at 0 s, a request
    // begun at 10 s is due at 15 s, one begun at 57 s still at 60 s.
    if (c.fill > 0)
        at = std::min(at, c.frame_started + std::chrono::seconds(kFrameTimeoutS));
    return at;
}

int Server::wait_ms(Clock::time_point now) const {
    Clock::time_point wake = now + std::chrono::milliseconds(kLongestWaitMs);
    if (!accepting_)
        wake = std::min(wake, retry_at_);
    for (const Client& c : clients_) {
        // Waiting clients have no deadline here, just as close_overdue() passes them over.
        if (c.fd >= 0 && !c.waiting)
            wake = std::min(wake, deadline(c));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    // The cast rounds down, so 1 ms is added: with 2.4 ms left, poll() waits 3 ms instead of
    // waking early and going round again. A deadline already past gives 0, and the cap holds the
    // wait to 1000 ms.
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, kLongestWaitMs));
}

void Server::close_overdue(Clock::time_point now) {
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        const Client& c = clients_[i];
        if (c.fd < 0 || c.waiting || now < deadline(c))
            continue;
        // Both limits may have passed, so the log names the unfinished request first.
        const bool unfinished = c.fill > 0 && now >= c.frame_started + std::chrono::seconds(kFrameTimeoutS);
        close_client(static_cast<int>(i), unfinished ? "left a request unfinished" : "idle");
    }
}

} // namespace sarnel_modbus
