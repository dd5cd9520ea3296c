// A card's poll thread, on the program layer's card keeper: the keeper opens, polls and re-opens
// the card and says when it is lost; this fills the cache from each poll (light levels every tenth
// poll, the firmware once per open), moves probe events into the clients' queue, and carries out
// the writes between polls.
#pragma once

#include "card_keeper.h"
#include "card_shared.h"
#include "completions.h"
#include "log.h"
#include "poll_thread.h"

namespace sarnel_modbus {

class CardPoller : private sarnel_common::PollHandler {
public:
    // Takes the card's lock (throws sarnel_common::Failure when another program holds it); opens
    // nothing yet. `rate` is capped at what the card's link allows, with a warning.
    CardPoller(CardShared& shared, sarnel_common::CardChoice choice,
               const sarnel_common::KeeperSettings& settings, double rate, const std::string& rate_option,
               Completions& completions, Log& log);
    ~CardPoller() override;
    CardPoller(const CardPoller&) = delete;
    CardPoller& operator=(const CardPoller&) = delete;

    // The first open, at the server's start: throws sarnel_common::Failure for a device that is no
    // serial port (any other failure is tried again at each poll).
    void open_first() { keeper_.open_at_start(); }
    void start();
    void stop(); // joins the thread; the card is closed with the keeper

private:
    void polled(sarnel_common::CardKeeper& keeper, int result, sarnel_common::CardChange change) override;
    bool between_polls(std::int64_t deadline_ns) override;
    void publish(int result, bool lights_too);
    static void wake(void* poller);

    CardShared& shared_;
    sarnel_common::CardKeeper keeper_;
    Completions& completions_;
    Log& log_;

    // The poll thread's own.
    const sarnel_card* opened_ = nullptr; // the card object the firmware and lights were read from
    bool firmware_known_ = false;
    unsigned polls_ = 0;

    sarnel_common::PollThread thread_; // last: stopped before the rest goes
};

} // namespace sarnel_modbus
