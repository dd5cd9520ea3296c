// Attaching a card that is already open: its uri names the interface, its trace feeds the file.
#include "capture_file.h"
#include "capture_state.h"

namespace sarnel_common {

void CaptureFile::attach(sarnel_card* card) {
    if (card == nullptr) {
        return;
    }
    TracedCard& traced = state_->add_card(sarnel_uri(card));
    sarnel_set_trace(card, trace_frame, &traced);
}

} // namespace sarnel_common
