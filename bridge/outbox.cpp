// What a card's poll thread hands to the MQTT thread: retained values, positions, command errors
// and the latch queue.
#include "outbox.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/eventfd.h>
#include <unistd.h>

namespace sarnel_mqtt {

Outbox::Outbox(std::size_t latch_capacity) : latch_(latch_capacity) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0)
        throw std::runtime_error(std::string("cannot create an event descriptor: ") + std::strerror(errno));
}

Outbox::~Outbox() {
    close(wake_fd_);
}

void Outbox::wake() {
    const std::uint64_t one = 1;
    // A full counter still reads as readable, so a failed write loses no wake-up.
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

void Outbox::set_retained(std::size_t topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    auto& slot = retained_[topic];
    if (slot && *slot == payload)
        return;
    slot = payload;
    retained_dirty_[topic] = true;
    if (connected_)
        wake();
}

void Outbox::add_positions(std::string payload) {
    std::lock_guard lock(mutex_);
    if (!connected_)
        return; // not retained and QoS 0: a position from the past has no reader
    if (positions_.size() >= kMaxPositions)
        positions_.pop_front();
    positions_.push_back(std::move(payload));
    wake();
}

void Outbox::add_error(std::string payload) {
    std::lock_guard lock(mutex_);
    if (!connected_)
        return;
    if (errors_.size() >= kMaxErrors)
        errors_.pop_front();
    errors_.push_back(std::move(payload));
    wake();
}

std::uint64_t Outbox::add_latch(const LatchEvent& event) {
    std::lock_guard lock(mutex_);
    const std::uint64_t seq = latch_.push(event);
    if (connected_)
        wake();
    return seq;
}

void Outbox::set_connected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
    if (connected) {
        // The broker may have lost its retained values (a restart without persistence).
        for (std::size_t i = 0; i < kRetainedCount; ++i)
            retained_dirty_[i] = retained_[i].has_value();
        wake();
    } else {
        positions_.clear();
        errors_.clear();
        latch_.unsend_all();
    }
}

Outbox::Work Outbox::take() {
    std::lock_guard lock(mutex_);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
    Work work;
    for (std::size_t i = 0; i < kRetainedCount; ++i) {
        if (retained_dirty_[i] && retained_[i]) {
            work.retained.emplace_back(i, *retained_[i]);
            retained_dirty_[i] = false;
        }
    }
    work.positions.assign(std::make_move_iterator(positions_.begin()),
                          std::make_move_iterator(positions_.end()));
    positions_.clear();
    work.errors.assign(std::make_move_iterator(errors_.begin()), std::make_move_iterator(errors_.end()));
    errors_.clear();
    work.dropped = latch_.take_dropped();
    return work;
}

std::optional<LatchEvent> Outbox::next_latch(std::size_t window) {
    std::lock_guard lock(mutex_);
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
