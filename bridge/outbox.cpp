// What a card's poll thread hands to the MQTT thread: retained values, positions, command errors
// and the latch queue.
#include "outbox.h"

namespace sarnel_mqtt {

// The ring gets its full kMaxPositions elements here, so add_positions only overwrites entries and
// never grows the vector. The waker is held by reference and must outlive the outbox.
Outbox::Outbox(Waker& waker, std::size_t latch_capacity)
    : waker_(waker), positions_(kMaxPositions), latch_(latch_capacity) {}

void Outbox::set_retained(std::size_t topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    auto& slot = retained_[topic];
    // An empty slot never equals a payload, so the first value is queued even when it is an empty
    // string.
    if (slot && *slot == payload)
        return;
    slot = payload;
    retained_dirty_[topic] = true;
    // While disconnected the value is only stored; set_connected(true) queues it later.
    if (connected_)
        waker_.mark();
}

void Outbox::add_positions(const Position& position) {
    std::lock_guard lock(mutex_);
    if (!connected_)
        return; // not retained and QoS 0: a position from the past has no reader
    // A full ring gives up its oldest entry first. With first 0 and count 1000, first becomes 1
    // and count 999, so the write below lands at (1 + 999) % 1000 = 0, the place just freed.
    if (positions_count_ == kMaxPositions) {
        positions_first_ = (positions_first_ + 1) % kMaxPositions;
        --positions_count_;
    }
    positions_[(positions_first_ + positions_count_) % kMaxPositions] = position;
    ++positions_count_;
    waker_.mark();
}

void Outbox::add_error(std::string payload) {
    std::lock_guard lock(mutex_);
    if (!connected_)
        return;
    if (errors_.size() >= kMaxErrors)
        errors_.pop_front();
    errors_.push_back(std::move(payload));
    waker_.mark();
}

void Outbox::add_response(Response response) {
    // Without a response topic there is nowhere to send the answer.
    if (response.topic.empty())
        return;
    std::lock_guard lock(mutex_);
    if (!connected_)
        return;
    if (responses_.size() >= kMaxErrors)
        responses_.pop_front();
    responses_.push_back(std::move(response));
    waker_.mark();
}

std::uint64_t Outbox::add_latch(const LatchEvent& event) {
    std::lock_guard lock(mutex_);
    // Unlike positions and errors, a latch event is queued while disconnected too; only the
    // wake-up is skipped.
    const std::uint64_t seq = latch_.push(event);
    if (connected_)
        waker_.mark();
    return seq;
}

std::optional<std::string> Outbox::retained(std::size_t slot) {
    std::lock_guard lock(mutex_);
    return retained_[slot];
}

void Outbox::set_connected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
    if (connected) {
        // The broker may have lost its retained values (a restart without persistence).
        for (std::size_t i = 0; i < kRetainedCount; ++i)
            retained_dirty_[i] = retained_[i].has_value();
    } else {
        // positions_first_ can stay where it is: a count of 0 empties the ring from any start.
        positions_count_ = 0;
        errors_.clear();
        responses_.clear();
        latch_.unsend_all();
    }
}

// Runs on the MQTT thread. Latch events are not handed over here, only the record of dropped ones;
// next_latch gives them out singly.
void Outbox::take(Work& work) {
    work.retained.clear();
    work.positions.clear();
    work.errors.clear();
    work.responses.clear();
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kRetainedCount; ++i) {
        if (retained_dirty_[i] && retained_[i]) {
            // Copied, not moved: set_retained compares against the stored value, and a reconnect
            // sends it again.
            work.retained.emplace_back(i, *retained_[i]);
            retained_dirty_[i] = false;
        }
    }
    for (std::size_t i = 0; i < positions_count_; ++i)
        work.positions.push_back(positions_[(positions_first_ + i) % kMaxPositions]);
    positions_first_ = 0;
    positions_count_ = 0;
    // Moving the strings out leaves the deque with as many moved-from elements, hence the clear
    // after it.
    work.errors.assign(std::make_move_iterator(errors_.begin()), std::make_move_iterator(errors_.end()));
    errors_.clear();
    work.responses.assign(std::make_move_iterator(responses_.begin()),
                          std::make_move_iterator(responses_.end()));
    responses_.clear();
    work.dropped = latch_.take_dropped();
}

std::optional<LatchEvent> Outbox::next_latch(std::size_t window) {
    std::lock_guard lock(mutex_);
    // The window check and the choice of the event share one lock. Sending is recorded separately,
    // by latch_sent with the message id.
    if (latch_.in_flight() >= window)
        return std::nullopt;
    return latch_.next_unsent();
}

void Outbox::latch_sent(std::uint64_t seq, int message_id) {
    std::lock_guard lock(mutex_);
    latch_.mark_sent(seq, message_id);
}

bool Outbox::latch_acknowledged(int message_id) {
    std::lock_guard lock(mutex_);
    return latch_.acknowledge(message_id);
}

std::size_t Outbox::latch_waiting() {
    std::lock_guard lock(mutex_);
    return latch_.size();
}

LatchQueue::Dropped Outbox::latch_left() {
    std::lock_guard lock(mutex_);
    return latch_.waiting();
}

} // namespace sarnel_mqtt
