// The card model, its faults and an event loop on a hand-moved clock: what a test serves one front
// end with in-process.
#pragma once

#include <memory>

#include "card_model.h"
#include "event_loop.h"
#include "faults.h"
#include "sim_log.h"
#include "support/manual_clock.h"

namespace cardsim_test {

// A fixture's front end, declared in the fixture, goes before these: it refers to the card and faults.
struct ServedCard {
    ManualClock clock;
    cardsim::CardConfig config;
    cardsim::FaultConfig faultConfig;
    std::unique_ptr<cardsim::CardModel> card;
    std::unique_ptr<cardsim::Faults> faults;
    cardsim::Log log{false};
    std::unique_ptr<cardsim::EventLoop> loop;

    // Makes the card from config, its faults from faultConfig, and the loop.
    void Make_Card() {
        card = std::make_unique<cardsim::CardModel>(clock, config);
        faults = std::make_unique<cardsim::Faults>(faultConfig);
        loop = std::make_unique<cardsim::EventLoop>(clock);
    }
};

} // namespace cardsim_test
