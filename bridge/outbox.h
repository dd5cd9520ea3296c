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
#include "payloads.h"
#include "topics.h"
#include "waker.h"

namespace sarnel_mqtt {

// One positions message, formatted when it is published.
struct Position {
    double t = 0; // Unix seconds of the sample
    Counts counts{};
};

// The answer a command asked for with MQTT v5 request/response: its response topic and
// correlation data, and the text ("ok" or the refusal).
struct Response {
    std::string topic;
    std::string correlation;
    std::string text;
};

// Thread-safe. Each addition marks the shared waker; the poll thread notifies it after a poll.
class Outbox {
public:
    explicit Outbox(Waker& waker, std::size_t latch_capacity = LatchQueue::kDefaultCapacity);
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Poll side.
    void set_retained(std::size_t slot, const std::string& payload); // queued only when it changed
    void set_retained(Retained topic, const std::string& payload) { set_retained(slot_of(topic), payload); }
    void add_positions(const Position& position);     // dropped while not connected
    void add_error(std::string payload);              // dropped while not connected
    void add_response(Response response);             // dropped while not connected
    std::uint64_t add_latch(const LatchEvent& event); // returns its seq
    void notify() { waker_.notify(); }                // after a poll's additions

    // MQTT side.
    std::optional<std::string> retained(std::size_t slot); // the value last set, sent or not
    void set_connected(bool connected);                    // connecting queues every retained value again
    struct Work {
        std::vector<std::pair<std::size_t, std::string>> retained; // slot, payload
        std::vector<Position> positions;
        std::vector<std::string> errors;
        std::vector<Response> responses;
        LatchQueue::Dropped dropped; // count 0: nothing dropped
    };
    // Moves what is waiting into `work` (emptied first; its capacity is kept for the next call).
    void take(Work& work);
    // The next latch event to send while fewer than `window` are unacknowledged.
    std::optional<LatchEvent> next_latch(std::size_t window);
    void latch_sent(std::uint64_t seq, int message_id);
    bool latch_acknowledged(int message_id);
    std::size_t latch_waiting();
    // The events still waiting (at a stop): their count and first and last seq.
    LatchQueue::Dropped latch_left();

    static constexpr std::size_t kMaxPositions = 1000;

private:
    static constexpr std::size_t kMaxErrors = 1000;

    Waker& waker_;
    std::mutex mutex_;
    bool connected_ = false;
    std::array<std::optional<std::string>, kRetainedCount> retained_{};
    std::array<bool, kRetainedCount> retained_dirty_{};
    // A ring of kMaxPositions: the oldest is overwritten when the MQTT thread falls behind.
    std::vector<Position> positions_;
    std::size_t positions_first_ = 0;
    std::size_t positions_count_ = 0;
    std::deque<std::string> errors_;
    std::deque<Response> responses_;
    LatchQueue latch_;
};

} // namespace sarnel_mqtt
