// A poll thread for several cards of one link on the card keeper's many-card loop: a steady group
// holds the cards that answer, a recovery group those that failed a poll or are not open yet, so
// that a silent card holds up no card that answers. A card moves between the two when its poll
// result changes; the group's loop is then made again with the cards it holds.
#include "card_group.h"

#include <algorithm>
#include <chrono>

#include "stop_signals.h"

namespace sarnel_mqtt {

namespace {

constexpr std::chrono::seconds kIdleWait{1}; // an empty group looks at its stop request this often

} // namespace

CardGroup::CardGroup(Kind kind, double rate, Log& log) : kind_(kind), rate_(rate), log_(log) {}

CardGroup::~CardGroup() {
    stop();
}

void CardGroup::adopt(BridgeCard& card) {
    std::lock_guard lock(mutex_);
    incoming_.push_back(&card);
    if (loop_)
        loop_->wake(); // between_polls sees it and the loop is made again
    changed_.notify_one();
}

void CardGroup::start() {
    thread_ = std::thread([this] { run(); });
}

void CardGroup::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        if (loop_)
            loop_->stop();
    }
    changed_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void CardGroup::run() {
    for (;;) {
        sarnel_common::PollLoop loop;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, held_.empty() ? kIdleWait : std::chrono::seconds(0),
                              [this] { return stop_ || !incoming_.empty(); });
            if (stop_ || sarnel_common::StopSignals::requested())
                return;
            held_.insert(held_.end(), incoming_.begin(), incoming_.end());
            incoming_.clear();
            if (held_.empty())
                continue;
            for (BridgeCard* card : held_)
                loop.add(card->keeper());
            loop.set_rate(rate_, log_); // capped before: says nothing
            loop_ = &loop;
        }
        loop.run(*this);
        {
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        for (BridgeCard* card : leaving_) {
            held_.erase(std::find(held_.begin(), held_.end(), card));
            other_->adopt(*card);
        }
        leaving_.clear();
    }
}

void CardGroup::polled(sarnel_common::CardKeeper& keeper, int result, sarnel_common::CardChange change) {
    auto* card = static_cast<BridgeCard*>(keeper.user());
    card->polled(result, change);
    // A steady group gives up a card at its first failed poll, a recovery group at its first good one.
    if ((result == SARNEL_OK) != (kind_ == Kind::kSteady) &&
        std::find(leaving_.begin(), leaving_.end(), card) == leaving_.end())
        leaving_.push_back(card);
}

bool CardGroup::between_polls(std::int64_t deadline_ns) {
    if (!leaving_.empty())
        return false;
    {
        std::lock_guard lock(mutex_);
        if (!incoming_.empty() || stop_)
            return false;
    }
    for (BridgeCard* card : held_)
        card->between_polls(deadline_ns);
    return true;
}

} // namespace sarnel_mqtt
