// A poll thread for several cards: reads the sample of every card due with one sarnel_read_many at
// absolute deadlines, runs their queued commands in the time left, and hands on the cards that
// leave it (a steady group: those that failed a poll; a recovery group: those that answer again).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge_card.h"
#include "waker.h"

namespace sarnel_mqtt {

class PollGroup {
public:
    using Clock = BridgeCard::Clock;
    enum class Kind { kSteady, kRecovery };

    // `hand_over` is called on the group's thread with each card that leaves it.
    PollGroup(Kind kind, Waker& waker, std::function<void(BridgeCard&)> hand_over);
    ~PollGroup(); // stops
    PollGroup(const PollGroup&) = delete;
    PollGroup& operator=(const PollGroup&) = delete;

    // Any thread: the group holds `card` from its next round on.
    void adopt(BridgeCard& card);
    void start();
    void stop(); // returns once the thread has ended (after its current card calls)

private:
    void run();
    void join(BridgeCard& card);
    void poll_due(Clock::time_point now);
    static void schedule(BridgeCard& card);

    const Kind kind_;
    Waker& waker_;
    std::function<void(BridgeCard&)> hand_over_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::vector<BridgeCard*> incoming_;
    std::thread thread_;

    // The thread's own; kept between rounds so that a round allocates nothing.
    std::vector<BridgeCard*> held_;
    std::vector<BridgeCard*> read_;
    std::vector<BridgeCard*> leaving_;
    std::vector<sarnel_many> entries_;
};

} // namespace sarnel_mqtt
