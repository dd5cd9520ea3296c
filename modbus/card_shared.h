// One card's state shared by its poll thread and the server thread: the poll cache, the queue of
// probe events the clients take one by one, and the writes waiting for the card.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "register_map.h"
#include "write_job.h"

namespace sarnel_modbus {

constexpr int kEventQueueCapacity = 1024;

// What one poll learnt; the fields the poll could not read keep their last values in the cache.
struct PollReport {
    bool open = false;        // the card object exists
    bool answered = false;    // the whole poll succeeded
    bool sample_read = false; // counts, status, inputs and outputs are fresh
    bool lights_read = false; // light levels are fresh
    bool lost = false;        // the poller counts the card as lost
    bool can_cancel = false;
    std::int32_t counts[3] = {};
    std::uint32_t status = 0;
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
    std::uint8_t lights[5] = {};
    bool firmware_read = false;
    std::uint8_t firmware_arm = 0;
    std::uint8_t firmware_fpga = 0;
};

class CardShared {
public:
    using Clock = std::chrono::steady_clock;

    CardShared(int unit, int max_jobs);
    int unit() const { return unit_; }

    // Server thread.
    void view(CardView& out) const;
    bool take_event(std::uint16_t sequence_low); // takes the oldest when its number matches
    bool submit(WriteJob* job);                  // false when the inbox is full

    // Poll thread.
    void publish(const PollReport& report);
    bool queue_full() const;
    void push_event(const std::int32_t values[kEventValueCount]);
    WriteJob* take_job(); // the next write, or null
    // Called (on the server thread) when a write was submitted; before serving starts.
    void set_wake(void (*wake)(void*), void* user);

private:
    const int unit_;
    mutable std::mutex mutex_;
    void (*wake_)(void*) = nullptr;
    void* wake_user_ = nullptr;

    CardView cache_;
    bool answered_once_ = false;
    Clock::time_point last_answer_{};

    ProbeEvent events_[kEventQueueCapacity];
    int event_head_ = 0;
    int event_count_ = 0;
    std::uint32_t next_sequence_ = 1;

    std::vector<WriteJob*> jobs_; // a ring, sized once
    std::size_t job_head_ = 0;
    std::size_t job_count_ = 0;
};

} // namespace sarnel_modbus
