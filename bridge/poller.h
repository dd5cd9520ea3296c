// The bridge's poll threads: one steady group per link for the cards that answer, and one recovery
// group for the cards that failed a poll, are lost or not opened yet, so that a silent card holds
// up no card that answers.
#pragma once

#include <map>
#include <memory>

#include "bridge_card.h"
#include "poll_group.h"
#include "waker.h"

namespace sarnel_mqtt {

class Poller {
public:
    explicit Poller(Waker& waker);
    ~Poller(); // stops
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Before start(): after the card's first open, into the group its answer puts it.
    void add(BridgeCard& card);
    void start();
    void stop();

private:
    PollGroup& steady(int link);

    Waker& waker_;
    PollGroup recovery_;
    std::map<int, std::unique_ptr<PollGroup>> steady_; // by link; made in add() only
};

} // namespace sarnel_mqtt
