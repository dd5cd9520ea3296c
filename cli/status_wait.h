// Following the status word until a condition holds, for the commands that wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "card_session.h"

namespace sarnel_cli {

// Reads the status word every 10 ms until done(status) holds, and returns that word. Each word
// read is first handed to `seen` (may be empty). Throws Failure when a read fails, on Ctrl-C, and
// after timeout_s seconds with "`what` within N s".
std::uint32_t wait_for_status(const Card& card, double timeout_s, const std::string& what,
                              const std::function<bool(std::uint32_t)>& done,
                              const std::function<void(std::uint32_t)>& seen = {});

} // namespace sarnel_cli
