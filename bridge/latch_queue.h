// Probe events waiting for the broker: bounded, in order, each kept until the broker has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "payloads.h"

namespace sarnel_mqtt {

// Not locked: its owner serialises the calls. An event is "sent" once handed to the broker
// connection and leaves the queue only when the broker acknowledges it; on a lost connection
// every sent event goes back to waiting, to be sent again in order.
class LatchQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 10000;

    explicit LatchQueue(std::size_t capacity = kDefaultCapacity);

    // Numbers the event (seq) and appends it; a full queue first drops its oldest event.
    std::uint64_t push(LatchEvent event);

    // The oldest event not yet sent, marked sent under the broker's message id.
    std::optional<LatchEvent> next_unsent();
    void mark_sent(std::uint64_t seq, int message_id);
    // The broker has the message with this id: its event leaves the queue. False if none matches.
    bool acknowledge(int message_id);
    // The connection is gone: every sent event waits again.
    void unsend_all();

    std::size_t size() const { return events_.size(); }
    std::size_t in_flight() const { return in_flight_; }

    // Events dropped since the last call, with the first and last seq among them.
    struct Dropped {
        std::uint64_t count = 0;
        std::uint64_t first_seq = 0;
        std::uint64_t last_seq = 0;
    };
    Dropped take_dropped();
    // The events in the queue now (sent or not), in the same form.
    Dropped waiting() const;
    bool has_dropped() const { return dropped_.count > 0; }

private:
    struct Entry {
        LatchEvent event;
        bool sent = false;
        int message_id = 0;
    };
    std::size_t capacity_;
    std::deque<Entry> events_;
    std::size_t in_flight_ = 0;
    std::uint64_t next_seq_ = 1;
    Dropped dropped_;
};

} // namespace sarnel_mqtt
