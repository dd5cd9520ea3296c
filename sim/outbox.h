// Replies waiting for their send time (the --delay fault), in the order they were made, at most
// a bounded number at once.
#pragma once

#include <cstddef>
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

// A client that asks far faster than the delay lets replies leave would otherwise fill memory:
// this many replies (a few MB) wait at most, the oldest make room.
constexpr std::size_t kOutboxCapacity = 65536;
// Drops are told of at most this often.
constexpr Millis kDropReportInterval = 1000;

class Outbox {
public:
    explicit Outbox(std::size_t maxItems = kOutboxCapacity) : capacity(maxItems) {}

    // Every reply has the same delay, so the queue stays in due order. A full queue drops its
    // oldest reply.
    void Push(Outgoing item) {
        if (items.size() >= capacity) {
            items.pop_front();
            ++dropped;
        }
        items.push_back(std::move(item));
    }
    Millis Deadline() const { return items.empty() ? kNoDeadline : items.front().due; }
    // Hands every item due by now to send, oldest first.
    template <typename Send> void Flush(Millis now, Send&& send) {
        while (!items.empty() && items.front().due <= now) {
            send(items.front());
            items.pop_front();
        }
    }
    void Clear() { items.clear(); }

    std::size_t Size() const { return items.size(); }
    std::size_t Capacity() const { return capacity; }
    std::uint64_t Dropped() const { return dropped; }
    // The number of replies dropped so far when there are drops not yet told of and the last
    // report is at least kDropReportInterval old (the first comes at once); otherwise 0.
    std::uint64_t Drop_Report(Millis now) {
        if (dropped == reported || (reported > 0 && now - reportedAt < kDropReportInterval)) {
            return 0;
        }
        reported = dropped;
        reportedAt = now;
        return dropped;
    }

private:
    std::deque<Outgoing> items;
    std::size_t capacity;
    std::uint64_t dropped = 0;
    std::uint64_t reported = 0;
    Millis reportedAt = 0;
};

} // namespace cardsim
