// Polls the status word at a steady pace until a condition, a time-out or Ctrl-C.
#include "status_wait.h"

#include <cstdio>
#include <ctime>

#include "layer.h"

namespace sarnel_cli {

namespace {

constexpr long kPollNs = 10'000'000;

double now_s() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

} // namespace

std::uint32_t wait_for_status(const Card& card, double timeout_s, const std::string& what,
                              const std::function<bool(std::uint32_t)>& done,
                              const std::function<void(std::uint32_t)>& seen) {
    StopSignals stop;
    const double end = now_s() + timeout_s;
    for (;;) {
        std::uint32_t status = 0;
        card.check(sarnel_read_status(card.get(), &status), SARNEL_CMD_READ_STATUS);
        if (seen)
            seen(status);
        if (done(status))
            return status;
        if (StopSignals::requested())
            throw Failure(kExitFailed, "interrupted while waiting for " + what);
        if (now_s() >= end) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g s", timeout_s);
            throw Failure(kExitFailed, "no " + what + " within " + limit);
        }
        const timespec pause{0, kPollNs};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr); // a signal cuts it short
    }
}

} // namespace sarnel_cli
