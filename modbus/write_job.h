// A write a client asked of a card: what to change, carried out on the card's poll thread, and
// the request to answer once it is done.
#pragma once

#include <cstdint>

#include "frame.h"

namespace sarnel_modbus {

enum class JobResult { kDone, kUnsupported, kFailed };

struct WriteJob {
    int unit = 0;
    std::uint8_t light_mask = 0; // channel k+1 in bit k
    std::uint8_t lights[5] = {};
    std::uint8_t preset_mask = 0; // axis k in bit k
    std::int32_t presets[3] = {};
    bool reset_latch = false;
    std::uint8_t search_mask = 0;
    std::uint8_t cancel_mask = 0;
    std::uint8_t output_mask = 0; // output k+1 in bit k
    std::uint8_t outputs = 0;
    bool take_event = false; // the server's queue, after the card's part succeeded
    std::uint16_t take_sequence = 0;

    JobResult result = JobResult::kFailed;
    int card_result = 0; // the card API's result of the step that failed

    std::uint8_t request[kMaxFrameLength] = {};
    int request_length = 0;
    int client = -1; // the server's slot that waits for the answer

    void clear_actions();
    bool touches_card() const;
};

} // namespace sarnel_modbus
