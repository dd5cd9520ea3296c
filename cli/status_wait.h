// Following the status word until a condition holds, for the commands that wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "card_session.h"
#include "steady_rate.h"

namespace sarnel_cli {

// Calls read() (which throws on a failed read) at absolute deadlines 10 ms apart on `clock`, the
// first at once, until done(status) holds, and returns that word. Each word is first handed to
// `seen` (may be empty). Throws Failure on a stop signal ("interrupted while waiting for `what`") and
// after timeout_s seconds ("no `what` within N s").
std::uint32_t follow_status(sarnel_common::Clock& clock, double timeout_s, const std::string& what,
                            const std::function<std::uint32_t()>& read,
                            const std::function<bool(std::uint32_t)>& done,
                            const std::function<void(std::uint32_t)>& seen = {});

// follow_status over the card's status word (sarnel_read_status) on the monotonic clock.
std::uint32_t wait_for_status(const Card& card, double timeout_s, const std::string& what,
                              const std::function<bool(std::uint32_t)>& done,
                              const std::function<void(std::uint32_t)>& seen = {});

} // namespace sarnel_cli
