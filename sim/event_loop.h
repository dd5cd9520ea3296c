// One poll loop over every front end: waits for input or the next due time, never spins.
#pragma once

#include <limits>
#include <vector>

#include <poll.h>

#include "sim_clock.h"

namespace cardsim {

constexpr Millis kNoDeadline = std::numeric_limits<Millis>::max();

// Something the loop waits on: a few descriptors and, optionally, a time at which it has work.
class Service {
public:
    virtual ~Service() = default;
    // Appends the descriptors to wait on (none is fine).
    virtual void Add_Fds(std::vector<pollfd>& fds) = 0;
    // Called after every wake-up with this service's own entries (as appended, revents filled).
    virtual void Serve(const pollfd* fds, Millis now) = 0;
    // The earliest time at which Serve() has work without input, or kNoDeadline.
    virtual Millis Deadline() const { return kNoDeadline; }
};

class EventLoop {
public:
    explicit EventLoop(const Clock& source) : clock(source) {}

    void Add(Service& service) { services.push_back(&service); }
    // One wait of at most maxWait ms (negative: no limit but the services' deadlines), then
    // every service is served. Returns false when the wait failed other than by a signal.
    bool Run_Once(Millis maxWait);

private:
    const Clock& clock;
    std::vector<Service*> services;
    std::vector<pollfd> fds;
    std::vector<std::size_t> firsts;
};

} // namespace cardsim
