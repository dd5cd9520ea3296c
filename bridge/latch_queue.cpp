// Probe events waiting for the broker: bounded, in order, each kept until the broker has it.
#include "latch_queue.h"

#include <algorithm>

namespace sarnel_mqtt {

// Keeps events in one deque that in_flight_ divides: entries before that index are sent and await
// acknowledgement, the rest wait to be sent. Reading the next event does not move the boundary;
// marking it sent does, and an acknowledgement or a lost connection moves it back. The capacity is
// at least 1, so a full queue has an event to drop.
LatchQueue::LatchQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::uint64_t LatchQueue::push(LatchEvent event) {
    if (events_.size() >= capacity_) {
        const Entry& oldest = events_.front();
        // A dropped event that was already sent must leave the sent count too, or the boundary
        // would skip an unsent event.
        if (oldest.sent)
            --in_flight_;
        if (dropped_.count == 0)
            dropped_.first_seq = oldest.event.seq;
        dropped_.last_seq = oldest.event.seq;
        ++dropped_.count;
        events_.pop_front();
    }
    event.seq = next_seq_++;
    events_.push_back(Entry{event, false, 0});
    return event.seq;
}

std::optional<LatchEvent> LatchQueue::next_unsent() {
    // Sent events form the front of the queue: they are sent in order and all unsent together.
    if (in_flight_ >= events_.size())
        return std::nullopt;
    return events_[in_flight_].event;
}

void LatchQueue::mark_sent(std::uint64_t seq, int message_id) {
    // The seq is compared because a push may have dropped the event since it was read. With
    // capacity 1, if event 2 pushes out event 1, marking 1 changes nothing and 2 stays unsent.
    if (in_flight_ < events_.size() && events_[in_flight_].event.seq == seq) {
        events_[in_flight_].sent = true;
        events_[in_flight_].message_id = message_id;
        ++in_flight_;
    }
}

bool LatchQueue::acknowledge(int message_id) {
    for (std::size_t i = 0; i < in_flight_; ++i) {
        if (events_[i].message_id == message_id) {
            events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
            --in_flight_;
            return true;
        }
    }
    return false;
}

void LatchQueue::unsend_all() {
    for (std::size_t i = 0; i < in_flight_; ++i) {
        events_[i].sent = false;
        events_[i].message_id = 0;
    }
    in_flight_ = 0;
}

LatchQueue::Dropped LatchQueue::take_dropped() {
    const Dropped d = dropped_;
    dropped_ = Dropped{};
    return d;
}

LatchQueue::Dropped LatchQueue::waiting() const {
    Dropped d;
    d.count = events_.size();
    if (!events_.empty()) {
        d.first_seq = events_.front().event.seq;
        d.last_seq = events_.back().event.seq;
    }
    return d;
}

} // namespace sarnel_mqtt
