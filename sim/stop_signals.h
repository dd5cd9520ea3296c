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

    bool stopped() const { return signal_ != 0; }
    int signal() const { return signal_; }

    void add_fds(std::vector<pollfd>& fds) override { fds.push_back({fd_, POLLIN, 0}); }
    void serve(const pollfd* fds, Millis now) override;

private:
    int fd_ = -1;
    int signal_ = 0;
};

} // namespace cardsim
