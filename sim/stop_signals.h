// SIGINT and SIGTERM as a readable descriptor, so the poll loop sees them and stops cleanly.
#pragma once

#include "event_loop.h"

namespace cardsim {

class StopSignals final : public Service {
public:
    StopSignals(); // blocks the two signals for the process; throws std::runtime_error
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Stopped() const { return signal != 0; }
    int Signal() const { return signal; }

    void Add_Fds(std::vector<pollfd>& fds) override { fds.push_back({fd, POLLIN, 0}); }
    void Serve(const pollfd* fds, Millis now) override;

private:
    int fd = -1;
    int signal = 0;
};

} // namespace cardsim
