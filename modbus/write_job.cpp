// The write job's small helpers.
#include "write_job.h"

namespace sarnel_modbus {

// Clears the actions a job asks for and its result, keeping its unit, values, request and client
// slot.
void WriteJob::clear_actions() {
    light_mask = 0;
    preset_mask = 0;
    reset_latch = false;
    search_mask = 0;
    cancel_mask = 0;
    output_mask = 0;
    take_event = false;
    result = JobResult::kFailed;
    card_result = 0;
}

// take_event is left out, so taking an event alone gives false.
bool WriteJob::touches_card() const {
    return light_mask != 0 || preset_mask != 0 || reset_latch || search_mask != 0 || cancel_mask != 0 ||
           output_mask != 0;
}

} // namespace sarnel_modbus
