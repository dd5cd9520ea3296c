// The HAL pins of one card instance, in HAL's shared memory, and their creation.
#pragma once

#include <string>

#include <hal.h>

namespace sarnel_hal {

struct Pins {
    // Out: what the card shows.
    hal_s32_t* counts[3];
    hal_float_t* position[3];
    hal_float_t* latched[3];
    hal_u32_t* latch_count;
    hal_bit_t* probe;
    hal_bit_t* searching[3];
    hal_bit_t* found[3];
    hal_bit_t* input[16];
    hal_bit_t* card_ok;
    hal_float_t* data_age;
    hal_u32_t* errors;
    hal_u32_t* heartbeat;
    // In: what HAL asks of the card.
    hal_bit_t* output[8];
    hal_bit_t* latch_ack;
    hal_float_t* position_scale[3];
    hal_s32_t* preset[3];
    hal_bit_t* preset_trigger;
    // Where latch-ack points while it is linked to no signal (the pin's own dummy).
    hal_bit_t* latch_ack_unlinked;
};

// Creates every pin of the instance `name` ("sarnel.0", ...) in HAL memory; the position scales
// start at 1, everything else at 0. Null with `error` set when HAL refuses one (a name in use).
Pins* create_pins(int component, const std::string& name, std::string& error);

// Whether latch-ack is linked to a signal now: a pin's pointer leaves its dummy when linked.
bool latch_ack_linked(const Pins& pins);

} // namespace sarnel_hal
