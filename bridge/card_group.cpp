// A poll thread for several cards of one link on the program layer's poll thread: a steady group
// holds the cards that answer, a recovery group those that failed a poll or are not open yet, so
// that a silent card holds up no card that answers. A card moves between the two when its poll
// result changes.
#include "card_group.h"

namespace sarnel_mqtt {

CardGroup::CardGroup(Kind kind, double rate, Log& log) : kind_(kind), thread_(*this, log) {
    thread_.set_rate(rate); // capped before: says nothing
}

void CardGroup::polled(sarnel_common::CardKeeper& keeper, int result, sarnel_common::CardChange change) {
    static_cast<BridgeCard*>(keeper.user())->polled(result, change);
    // A steady group gives up a card at its first failed poll, a recovery group at its first good one.
    if ((result == SARNEL_OK) != (kind_ == Kind::kSteady))
        thread_.remove(keeper, &other_->thread_);
}

void CardGroup::round_done(std::int64_t, std::int64_t) {
    for (sarnel_common::CardKeeper* keeper : thread_.cards())
        static_cast<BridgeCard*>(keeper->user())->round_done();
}

bool CardGroup::between_polls(std::int64_t deadline_ns) {
    for (sarnel_common::CardKeeper* keeper : thread_.cards())
        static_cast<BridgeCard*>(keeper->user())->between_polls(deadline_ns);
    return true;
}

} // namespace sarnel_mqtt
