// What a card's poll thread hands to the MQTT thread: retained values, positions, command errors
// and the latch queue.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "latch_queue.h"
#include "topics.h"

namespace sarnel_mqtt {

// Thread-safe. The MQTT thread waits on wake_fd(), which is readable while work is waiting.
class Outbox {
public:
    explicit Outbox(std::size_t latch_capacity = LatchQueue::kDefaultCapacity);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    int wake_fd() const { return wake_fd_; }

    // Poll side.
    void set_retained(std::size_t slot, const std::string& payload); // queued only when it changed
    void set_retained(Retained topic, const std::string& payload) { set_retained(slot_of(topic), payload); }
    void add_positions(std::string payload);          // dropped while not connected
    void add_error(std::string payload);              // dropped while not connected
    std::uint64_t add_latch(const LatchEvent& event); // returns its seq

    // MQTT side.
    void set_connected(bool connected); // connecting queues every retained value again
    struct Work {
        std::vector<std::pair<std::size_t, std::string>> retained; // slot, payload
        std::vector<std::string> positions;
        std::vector<std::string> errors;
        LatchQueue::Dropped dropped; // count 0: nothing dropped
    };
    Work take();
    // The next latch event to send while fewer than `window` are unacknowledged.
    std::optional<LatchEvent> next_latch(std::size_t window);
    void latch_sent(std::uint64_t seq, int message_id);
    bool latch_acknowledged(int message_id);
    std::size_t latch_waiting();
    // The events still waiting (at a stop): their count and first and last seq.
    LatchQueue::Dropped latch_left();

private:
    void wake(); // with mutex_ held

    static constexpr std::size_t kMaxPositions = 1000;
    static constexpr std::size_t kMaxErrors = 1000;

    std::mutex mutex_;
    int wake_fd_ = -1;
    bool connected_ = false;
    std::array<std::optional<std::string>, kRetainedCount> retained_{};
    std::array<bool, kRetainedCount> retained_dirty_{};
    std::deque<std::string> positions_;
    std::deque<std::string> errors_;
    LatchQueue latch_;
};

} // namespace sarnel_mqtt
