// The command line of sarnel-hal: the cards with their instance names, the poll rate and the link settings.
#pragma once

#include <string>
#include <vector>

#include "card_choice.h"
#include "card_keeper.h"
#include "card_options.h"
#include "program_log.h"

namespace sarnel_hal {

// What the outputs become when the component ends cleanly.
enum class OutputsOnExit { kKeep, kOff };

struct Options {
    // Each card, named by its instance: "sarnel.N" or the NAME of --card NAME=URI, its pins' prefix.
    std::vector<sarnel_common::CardChoice> cards;
    sarnel_common::KeeperSettings keeper; // --reply-timeout, --retries, --lost-after, --shared, --queue
    int rate = 100;                       // polls per second, before the cap of each card's link
    std::string rate_option;              // "--rate" when given (the cap's warning names it), else ""
    OutputsOnExit outputs_on_exit = OutputsOnExit::kKeep;
    bool help = false;
    bool version = false;
};

// The longest instance name: its longest pin name then fills HAL's 47 characters.
constexpr std::size_t kMaxNameLength = 30;
constexpr int kDefaultQueue = 256; // probe events kept per card

std::string usage_text();

// The options; throws sarnel_common::UsageError saying what is wrong (a bad option, value, name or
// card text). The old --timeout warns once through `log`.
Options parse_options(int argc, char** argv, sarnel_common::Log& log);

} // namespace sarnel_hal
