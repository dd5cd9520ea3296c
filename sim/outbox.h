// Replies waiting for their send time (the --delay fault), in the order they were made.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <netinet/in.h>

#include "event_loop.h"

namespace cardsim {

struct Outgoing {
    Millis due = 0;
    std::vector<std::uint8_t> bytes;
    sockaddr_in to{}; // UDP only
};

class Outbox {
public:
    // Every reply has the same delay, so the queue stays in due order.
    void push(Outgoing item) { items_.push_back(std::move(item)); }
    Millis deadline() const { return items_.empty() ? kNoDeadline : items_.front().due; }
    // Hands every item due by now to send, oldest first.
    template <typename Send> void flush(Millis now, Send&& send) {
        while (!items_.empty() && items_.front().due <= now) {
            send(items_.front());
            items_.pop_front();
        }
    }
    void clear() { items_.clear(); }

private:
    std::deque<Outgoing> items_;
};

} // namespace cardsim
