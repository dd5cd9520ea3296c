// What the server takes from its cards, kept by the program layer's card keepers on a thread of their
// own: their counts (or that they are lost) and their probe events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card_keeper.h"
#include "readout.h"

namespace sarnel_dro {

struct CardUpdate {
    std::string card;
    bool live = false;
    std::array<std::int32_t, 3> counts{};
    std::int64_t sample_ns = 0; // when the sample was asked for (CLOCK_REALTIME), 0 while lost
};

// One round's worth: every card's state, and the probe events taken since the last.
struct FeedBatch {
    std::vector<CardUpdate> cards;
    std::vector<ProbeEvent> events;
};

class CardFeed {
public:
    // Takes every card's lock unless `settings` share: throws sarnel_common::Failure when another
    // program holds one.
    CardFeed(const std::vector<sarnel_common::CardChoice>& cards,
             const sarnel_common::KeeperSettings& settings, double rate_hz, const std::string& rate_option,
             sarnel_common::Log& log);
    ~CardFeed();
    CardFeed(const CardFeed&) = delete;
    CardFeed& operator=(const CardFeed&) = delete;

    // Starts polling; `deliver` is called on the feed's thread after every round.
    void start(std::function<void(FeedBatch)> deliver);
    void stop();
    double rate() const { return loop_.rate(); }

private:
    class Handler;
    std::vector<std::unique_ptr<sarnel_common::CardKeeper>> keepers_;
    sarnel_common::PollLoop loop_;
    std::unique_ptr<Handler> handler_;
    std::thread thread_;
};

} // namespace sarnel_dro
