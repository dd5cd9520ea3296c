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

    const std::string& Link() const { return terminal.Link(); }
    const std::string& Slave() const { return terminal.Slave(); }

    void Add_Fds(std::vector<pollfd>& fds) override;
    void Serve(const pollfd* fds, Millis now) override;
    Millis Deadline() const override;

private:
    void Read_Line(Millis now);
    void Handle(const StreamItem& item, Millis now);
    void Write_Out(const Outgoing& item);
    void Hang_Up();

    CardModel& card;
    Faults& faults;
    Log& log;
    PseudoTerminal terminal;
    RequestStream stream;
    Outbox outbox;
    bool hungUp = true; // nobody holds the slave end open: wait for the next open
};

} // namespace cardsim
