// The poll thread: reads the card at absolute deadlines and hands what it read to the outbox.
#pragma once

#include <atomic>
#include <thread>

#include "card.h"
#include "log.h"
#include "outbox.h"

namespace sarnel_mqtt {

class Poller {
public:
    Poller(Card& card, Outbox& outbox, int rate, Log& log);
    ~Poller();

    void start();
    void stop(); // returns once the thread has ended (within about 0.2 s of its current card call)

private:
    void run();
    bool greet();     // connects to the card; true when it answered
    void poll_once(); // one poll at the rate
    void sleep_until(const timespec& deadline);

    Card& card_;
    Outbox& outbox_;
    Log& log_;
    long period_ns_;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    bool online_ = false;
    bool lost_reported_ = false;
    int failures_ = 0;
    timespec last_answer_{};
};

} // namespace sarnel_mqtt
