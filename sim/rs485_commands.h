// The card's side of the RS485 command set: one row per code, acting on the card model.
#pragma once

#include <cstdint>
#include <string>

#include "card_model.h"
#include "rs485_frames.h"
#include "sim_log.h"

namespace cardsim {

struct Rs485Exchange {
    const std::uint8_t* params = nullptr; // request bytes 2-6
    Payload payload{};                    // reply bytes 2-13
    std::string detail;                   // the decoded parameters, for the log
};

struct Rs485Command {
    std::uint8_t code;
    const char* name;
    bool refusable; // a preset or reference search, which the card refuses for a bad axis
    // Acts on the card and fills the payload; false refuses the request (0xFE).
    bool (*act)(CardModel& card, Rs485Exchange& x, Log& log);
};

const Rs485Command* Find_Rs485_Command(std::uint8_t code);

} // namespace cardsim
