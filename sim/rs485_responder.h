// The card's answer to each item of the RS485 request stream: a reply frame, or none.
#pragma once

#include <optional>

#include "card_model.h"
#include "faults.h"
#include "rs485_frames.h"
#include "sim_log.h"

namespace cardsim {

// Acts on the card for a request frame and builds the reply (with the drop, notice, refusal and
// corrupt faults applied); nullopt for skipped bytes and dropped requests.
std::optional<ReplyFrame> Respond_Rs485(const StreamItem& item, CardModel& card, Faults& faults, Log& log);

} // namespace cardsim
