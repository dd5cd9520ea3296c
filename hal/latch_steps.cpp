// The stepping of the probe events shown, by latch-ack edges or by polls.
#include "latch_steps.h"

namespace sarnel_hal {

bool LatchSteps::ready(bool ack_linked, bool ack) {
    const bool rising = ack && !last_ack_;
    last_ack_ = ack;
    if (ack_linked && !last_linked_) {
        held_ = count_ > 0; // from the link on, the event shown waits for its edge
    }
    last_linked_ = ack_linked;
    if (!ack_linked || rising) {
        held_ = false;
    }
    return !held_;
}

void LatchSteps::show(const LatchEvent& event) {
    shown_ = event;
    ++count_;
    held_ = last_linked_;
}

} // namespace sarnel_hal
