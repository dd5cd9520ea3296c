// The card's UDP port: one request datagram in, at most one reply datagram back to its sender.
#pragma once

#include <cstdint>
#include <string>

#include <netinet/in.h>

#include "card_model.h"
#include "event_loop.h"
#include "faults.h"
#include "outbox.h"
#include "sim_log.h"

namespace cardsim {

constexpr std::uint16_t kCardPort = 4000;

class UdpFrontEnd final : public Service {
public:
    // Binds address:port (port 0 picks a free one). Throws std::runtime_error with the reason.
    UdpFrontEnd(CardModel& card, Faults& faults, Log& log, const std::string& address, std::uint16_t port);
    ~UdpFrontEnd() override;
    UdpFrontEnd(const UdpFrontEnd&) = delete;
    UdpFrontEnd& operator=(const UdpFrontEnd&) = delete;

    // "ADDRESS:PORT" as bound.
    std::string Where() const;

    void Add_Fds(std::vector<pollfd>& fds) override;
    void Serve(const pollfd* fds, Millis now) override;
    Millis Deadline() const override { return outbox.Deadline(); }

private:
    void Handle(const std::uint8_t* data, std::size_t length, const sockaddr_in& from, Millis now);
    void Send(const Outgoing& item);

    CardModel& card;
    Faults& faults;
    Log& log;
    int fd = -1;
    sockaddr_in bound{};
    Outbox outbox;
};

} // namespace cardsim
