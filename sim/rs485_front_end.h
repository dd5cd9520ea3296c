// The card's RS485 port on a pseudo-terminal: request frames in, reply frames and notices out.
#pragma once

#include <string>

#include "card_model.h"
#include "event_loop.h"
#include "faults.h"
#include "outbox.h"
#include "pseudo_terminal.h"
#include "rs485_frames.h"
#include "sim_log.h"

namespace cardsim {

class Rs485FrontEnd final : public Service {
public:
    // Throws std::runtime_error when the terminal or its link cannot be made.
    Rs485FrontEnd(CardModel& card, Faults& faults, Log& log, const std::string& link);

    const std::string& link() const { return terminal_.link(); }
    const std::string& slave() const { return terminal_.slave(); }

    void add_fds(std::vector<pollfd>& fds) override;
    void serve(const pollfd* fds, Millis now) override;
    Millis deadline() const override;

private:
    void read_line(Millis now);
    void handle(const StreamItem& item, Millis now);
    void write_out(const Outgoing& item);
    void hang_up();

    CardModel& card_;
    Faults& faults_;
    Log& log_;
    PseudoTerminal terminal_;
    RequestStream stream_;
    Outbox outbox_;
    bool hung_up_ = true; // nobody holds the slave end open: wait for the next open
};

} // namespace cardsim
