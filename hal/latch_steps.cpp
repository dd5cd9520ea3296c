// The probe-event queue and its stepping by latch-ack edges or by polls.
#include "latch_steps.h"

namespace sarnel_hal {

LatchSteps::LatchSteps(std::size_t capacity) : ring_(capacity == 0 ? 1 : capacity) {}

bool LatchSteps::push(const LatchEvent& event) {
    if (full()) {
        return false;
    }
    ring_[(head_ + size_) % ring_.size()] = event;
    ++size_;
    return true;
}

bool LatchSteps::step(bool ack_linked, bool ack) {
    const bool rising = ack && !last_ack_;
    last_ack_ = ack;
    if (ack_linked && !last_linked_) {
        held_ = count_ > 0; // from the link on, the event shown waits for its edge
    }
    last_linked_ = ack_linked;
    if (!ack_linked || rising) {
        held_ = false;
    }
    if (held_ || size_ == 0) {
        return false;
    }
    shown_ = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --size_;
    ++count_;
    held_ = ack_linked;
    return true;
}

} // namespace sarnel_hal
