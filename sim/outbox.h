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
    explicit Outbox(std::size_t capacity = kOutboxCapacity) : capacity_(capacity) {}

    // Every reply has the same delay, so the queue stays in due order. A full queue drops its
    // oldest reply.
    void push(Outgoing item) {
        if (items_.size() >= capacity_) {
            items_.pop_front();
            ++dropped_;
        }
        items_.push_back(std::move(item));
    }
    Millis deadline() const { return items_.empty() ? kNoDeadline : items_.front().due; }
    // Hands every item due by now to send, oldest first.
    template <typename Send> void flush(Millis now, Send&& send) {
        while (!items_.empty() && items_.front().due <= now) {
            send(items_.front());
            items_.pop_front();
        }
    }
    void clear() { items_.clear(); }

    std::size_t size() const { return items_.size(); }
    std::size_t capacity() const { return capacity_; }
    std::uint64_t dropped() const { return dropped_; }
    // The number of replies dropped so far when there are drops not yet told of and the last
    // report is at least kDropReportInterval old (the first comes at once); otherwise 0.
    std::uint64_t drop_report(Millis now) {
        if (dropped_ == reported_ || (reported_ > 0 && now - reported_at_ < kDropReportInterval)) {
            return 0;
        }
        reported_ = dropped_;
        reported_at_ = now;
        return dropped_;
    }

private:
    std::deque<Outgoing> items_;
    std::size_t capacity_;
    std::uint64_t dropped_ = 0;
    std::uint64_t reported_ = 0;
    Millis reported_at_ = 0;
};

} // namespace cardsim
