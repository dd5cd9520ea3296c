// A poll thread for several cards of one link on the program layer's poll thread: a steady group
// holds the cards that answer, a recovery group those that failed a poll or are not open yet, so
// that a silent card holds up no card that answers. A card moves between the two when its poll
// result changes.
#pragma once

#include "bridge_card.h"
#include "card_keeper.h"
#include "poll_thread.h"

namespace sarnel_mqtt {

class CardGroup : private sarnel_common::PollHandler {
public:
    enum class Kind { kSteady, kRecovery };

    // `rate`: the polls per second, already capped at the link's.
    CardGroup(Kind kind, double rate, Log& log);
    ~CardGroup() override = default; // the thread stops first
    CardGroup(const CardGroup&) = delete;
    CardGroup& operator=(const CardGroup&) = delete;

    // The group a card that leaves this one goes to; before start().
    void hand_over_to(CardGroup& other) { other_ = &other; }
    // Any thread: the group holds `card` from its next round on.
    void adopt(BridgeCard& card) { thread_.add(card.keeper()); }
    void start() { thread_.start(); }
    void stop() { thread_.stop(); } // returns once the thread has ended (after its current card calls)

private:
    void polled(sarnel_common::CardKeeper& keeper, int result, sarnel_common::CardChange change) override;
    void round_done(std::int64_t woke_ns, std::int64_t deadline_ns) override;
    bool between_polls(std::int64_t deadline_ns) override;

    const Kind kind_;
    CardGroup* other_ = nullptr;
    sarnel_common::PollThread thread_;
};

} // namespace sarnel_mqtt
