// What the server takes from the cards: their counts (or that they are lost) and their probe events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "axis_config.h"
#include "readout.h"

namespace sarnel_dro {

struct CardUpdate {
    std::string card;
    bool live = false;
    std::array<std::int32_t, 3> counts{};
    std::int64_t sample_ns = 0; // when the sample was taken (CLOCK_REALTIME), 0 while lost
};

// One poll's worth: every card's state, and the probe events taken since the last.
struct FeedBatch {
    std::vector<CardUpdate> cards;
    std::vector<ProbeEvent> events;
};

class CardFeed {
public:
    virtual ~CardFeed() = default;
    // Starts polling; `deliver` is called from the feed's own thread after every poll.
    virtual void start(std::function<void(FeedBatch)> deliver) = 0;
    virtual void stop() = 0;
};

struct FeedOptions {
    std::vector<CardSpec> cards;
    int rate_hz = 100;
    int reply_timeout_ms = 0; // 0: the link's default
    int retries = 0;
};

} // namespace sarnel_dro
