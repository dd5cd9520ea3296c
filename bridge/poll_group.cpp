// A poll thread for several cards: reads the sample of every card due with one sarnel_read_many at
// absolute deadlines, runs their queued commands in the time left, and hands on the cards that
// leave it (a steady group: those that failed a poll; a recovery group: those that answer again).
#include "poll_group.h"

#include <algorithm>
#include <chrono>

namespace sarnel_mqtt {

namespace {

constexpr std::chrono::seconds kIdleWait{1}; // an empty group looks at its stop request this often

} // namespace

PollGroup::PollGroup(Kind kind, Waker& waker, std::function<void(BridgeCard&)> hand_over)
    : kind_(kind), waker_(waker), hand_over_(std::move(hand_over)) {}

PollGroup::~PollGroup() {
    stop();
}

void PollGroup::adopt(BridgeCard& card) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(&card);
    }
    changed_.notify_one();
}

void PollGroup::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void PollGroup::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void PollGroup::join(BridgeCard& card) {
    // Cards of one period are read together: a newcomer takes the next deadline of one it matches.
    for (const BridgeCard* other : held_) {
        if (other->online() && other->period() == card.period() && card.online()) {
            card.next = other->next;
            break;
        }
    }
    held_.push_back(&card);
}

void PollGroup::schedule(BridgeCard& card) {
    const auto wait = card.wait();
    const auto now = Clock::now();
    if (!card.online()) {
        card.next = now + wait;
        return;
    }
    // Absolute deadlines: a late round does not shift the ones after it; deadlines already
    // past are skipped rather than polled in a burst.
    card.next += wait;
    if (now >= card.next)
        card.next += wait * ((now - card.next) / wait + 1);
}

void PollGroup::poll_due(Clock::time_point now) {
    read_.clear();
    entries_.clear();
    leaving_.clear();
    for (BridgeCard* card : held_) {
        if (card->next > now)
            continue;
        if (card->handle()) {
            read_.push_back(card);
            entries_.push_back(sarnel_many{card->handle(), SARNEL_OK, {}});
            continue;
        }
        // Not opened yet: only a recovery group holds such a card.
        if (card->reopen())
            leaving_.push_back(card);
        schedule(*card);
    }
    if (!entries_.empty())
        sarnel_read_many(entries_.data(), entries_.size());
    for (std::size_t i = 0; i < read_.size(); ++i) {
        BridgeCard& card = *read_[i];
        const bool answered = card.took(entries_[i].result, entries_[i].sample);
        if (answered != (kind_ == Kind::kSteady))
            leaving_.push_back(&card);
        if (!answered)
            entries_[i].card = nullptr; // no probe event to look at
        schedule(card);
    }
    waker_.notify();
    for (std::size_t i = 0; i < read_.size(); ++i) {
        if (entries_[i].card)
            read_[i]->take_probe_event(entries_[i].sample);
    }
    waker_.notify();
    for (BridgeCard* card : leaving_) {
        held_.erase(std::find(held_.begin(), held_.end(), card));
        hand_over_(*card);
    }
}

void PollGroup::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        for (BridgeCard* card : incoming_)
            join(*card);
        incoming_.clear();
        const auto wake = [this] { return stop_ || !incoming_.empty(); };
        if (held_.empty()) {
            changed_.wait_for(lock, kIdleWait, wake);
            continue;
        }
        const auto now = Clock::now();
        auto earliest = held_.front()->next;
        for (const BridgeCard* card : held_)
            earliest = std::min(earliest, card->next);
        if (earliest > now) {
            changed_.wait_until(lock, earliest, wake);
            continue;
        }
        lock.unlock();
        poll_due(now);
        // Commands in the time left before the next deadline.
        if (!held_.empty()) {
            earliest = held_.front()->next;
            for (const BridgeCard* card : held_)
                earliest = std::min(earliest, card->next);
            for (BridgeCard* card : held_) {
                if (card->online())
                    card->run_commands(earliest);
            }
            waker_.notify();
        }
        lock.lock();
    }
}

} // namespace sarnel_mqtt
