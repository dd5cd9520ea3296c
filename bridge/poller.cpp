// The bridge's poll threads: one steady group per link for the cards that answer, and one recovery
// group for the cards that failed a poll, are lost or not opened yet, so that a silent card holds
// up no card that answers.
#include "poller.h"

namespace sarnel_mqtt {

Poller::Poller(Waker& waker)
    : waker_(waker), recovery_(PollGroup::Kind::kRecovery, waker,
                               [this](BridgeCard& card) { steady(card.link()).adopt(card); }) {}

Poller::~Poller() {
    stop();
}

PollGroup& Poller::steady(int link) {
    auto& group = steady_[link];
    if (!group)
        group = std::make_unique<PollGroup>(PollGroup::Kind::kSteady, waker_,
                                            [this](BridgeCard& card) { recovery_.adopt(card); });
    return *group;
}

void Poller::add(BridgeCard& card) {
    PollGroup& home = steady(card.link());
    card.next = BridgeCard::Clock::now();
    if (card.online())
        home.adopt(card);
    else
        recovery_.adopt(card);
}

void Poller::start() {
    recovery_.start();
    for (auto& [link, group] : steady_)
        group->start();
}

void Poller::stop() {
    for (auto& [link, group] : steady_)
        group->stop();
    recovery_.stop();
}

} // namespace sarnel_mqtt
