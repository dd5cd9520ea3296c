// A card's poll thread: polls at the rate on absolute deadlines, fills the cache, takes probe
// events into the queue, opens a card that did not answer again at each poll, and carries out
// the writes between polls.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "card_shared.h"
#include "completions.h"
#include "log.h"
#include "sarnel_card.h"

namespace sarnel_modbus {

class CardPoller {
public:
    // `card` may be null (it did not answer at start): the poller opens `uri` at each poll then.
    CardPoller(CardShared& shared, std::string uri, sarnel_card* card, int rate, Completions& completions,
               Log& log);
    ~CardPoller();
    CardPoller(const CardPoller&) = delete;
    CardPoller& operator=(const CardPoller&) = delete;

    void start();
    void stop(); // joins the thread; the card is closed

private:
    void run();
    void poll();
    bool open();
    void lose(int result);

    CardShared& shared_;
    const std::string uri_;
    const std::string name_;
    sarnel_card* card_;
    long long period_ns_;
    Completions& completions_;
    Log& log_;
    std::thread thread_;

    // The poll thread's own.
    int failures_in_a_row_ = 0;
    unsigned polls_ = 0;
    bool lost_ = false;
    bool firmware_known_ = false;
    int last_failure_ = SARNEL_OK;
};

} // namespace sarnel_modbus
