// Polls the status word at absolute deadlines until a condition, a time-out or Ctrl-C.
#include "status_wait.h"

#include <cmath>
#include <cstdio>

#include "layer.h"

namespace sarnel_cli {

namespace {

// Reads the status word on a steady 10 ms beat (10,000,000 ns) and hands it to callbacks until one
// accepts it. The loop takes its clock and read function as parameters; wait_for_status supplies
// the real card and the monotonic clock.
constexpr std::int64_t kPollNs = 10'000'000;

} // namespace

std::uint32_t follow_status(sarnel_common::Clock& clock, double timeout_s, const std::string& what,
                            const std::function<std::uint32_t()>& read,
                            const std::function<bool(std::uint32_t)>& done,
                            const std::function<void(std::uint32_t)>& seen) {
    const StopSignals stop;
    SteadyRate rate(clock, kPollNs);
    // Counted from the rate's own start, so ticks and limit share one origin: 0.01 s becomes
    // 10,000,000 ns, one poll period.
    const std::int64_t end = rate.start_ns() + std::llround(timeout_s * 1e9);
    const int wake[] = {StopSignals::fd()};
    for (;;) {
        // A negative result skips the read and goes straight to the stop and time checks.
        if (rate.next(wake) >= 0) {
            const std::uint32_t status = read();
            if (seen)
                seen(status);
            if (done(status))
                return status;
        }
        if (StopSignals::requested())
            throw Failure(kExitFailed, "interrupted while waiting for " + what);
        // Checked after the read, so a status that meets the condition on the last tick still
        // counts as success.
        if (clock.now_ns() >= end) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g s", timeout_s);
            throw Failure(kExitFailed, "no " + what + " within " + limit);
        }
    }
}

std::uint32_t wait_for_status(const Card& card, double timeout_s, const std::string& what,
                              const std::function<bool(std::uint32_t)>& done,
                              const std::function<void(std::uint32_t)>& seen) {
    const auto read = [&card] {
        std::uint32_t status = 0;
        card.check(sarnel_read_status(card.get(), &status), SARNEL_CMD_READ_STATUS);
        return status;
    };
    return follow_status(sarnel_common::monotonic_clock(), timeout_s, what, read, done, seen);
}

} // namespace sarnel_cli
