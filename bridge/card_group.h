// A poll thread for several cards of one link on the card keeper's many-card loop: a steady group
// holds the cards that answer, a recovery group those that failed a poll or are not open yet, so
// that a silent card holds up no card that answers. A card moves between the two when its poll
// result changes; the group's loop is then made again with the cards it holds.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge_card.h"
#include "card_keeper.h"

namespace sarnel_mqtt {

class CardGroup : private sarnel_common::PollHandler {
public:
    enum class Kind { kSteady, kRecovery };

    // `rate`: the polls per second, already capped at the link's.
    CardGroup(Kind kind, double rate, Log& log);
    ~CardGroup(); // stops
    CardGroup(const CardGroup&) = delete;
    CardGroup& operator=(const CardGroup&) = delete;

    // The group a card that leaves this one goes to; before start().
    void hand_over_to(CardGroup& other) { other_ = &other; }
    // Any thread: the group holds `card` from its next round on.
    void adopt(BridgeCard& card);
    void start();
    void stop(); // returns once the thread has ended (after its current card calls)

private:
    void run();
    void polled(sarnel_common::CardKeeper& keeper, int result, sarnel_common::CardChange change) override;
    bool between_polls(std::int64_t deadline_ns) override;

    const Kind kind_;
    const double rate_;
    Log& log_;
    CardGroup* other_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::vector<BridgeCard*> incoming_;
    sarnel_common::PollLoop* loop_ = nullptr; // the loop running now, under mutex_
    std::thread thread_;

    // The thread's own.
    std::vector<BridgeCard*> held_;
    std::vector<BridgeCard*> leaving_;
};

} // namespace sarnel_mqtt
