// The probe events of one card, shown one at a time at the pace of latch-ack.
#pragma once

#include <cstdint>

namespace sarnel_hal {

struct LatchEvent {
    std::int32_t counts[3] = {0, 0, 0}; // the latched X, Y, Z counts
};

// Not locked: the card's poll thread alone uses it. The events wait in the card keeper's queue.
//
// One event is shown at a time. With latch-ack linked to a signal, the shown event is held until a
// rising edge of latch-ack (false at one poll, true at a later one); the edge frees the slot, and
// the next event is shown at once, or as soon as it arrives when the queue is empty. Without a
// signal on latch-ack, every poll shows the next queued event, if any. When latch-ack gets linked,
// the event shown then is held as well.
class LatchSteps {
public:
    // One poll, with latch-ack's state: true when the next queued event, if any, is to be shown now.
    bool ready(bool ack_linked, bool ack);
    // Shows the event taken from the queue after ready() said so.
    void show(const LatchEvent& event);

    const LatchEvent& shown() const { return shown_; }
    std::uint32_t count() const { return count_; } // events shown so far

private:
    LatchEvent shown_;
    std::uint32_t count_ = 0;
    bool held_ = false; // the shown event waits for its acknowledgement
    bool last_ack_ = false;
    bool last_linked_ = false;
};

} // namespace sarnel_hal
