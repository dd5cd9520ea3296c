// The server's command line, checked, with the exit code for a refusal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "card_choice.h"
#include "card_keeper.h"
#include "listener.h"
#include "register_map.h"

namespace sarnel_modbus {

struct CardOption {
    int unit = 0;                     // Modbus unit id, 1 to 247
    sarnel_common::CardChoice choice; // its name is the unit id's text
};

struct Options {
    std::vector<CardOption> cards;
    sarnel_common::KeeperSettings keeper; // --reply-timeout, --retries, --lost-after, --shared
    std::vector<std::string> listen;      // each served; 127.0.0.1:502 when none is given
    std::vector<sarnel_common::ListenAddress> listen_addresses;
    int rate = 100;          // polls per second per card
    std::string rate_option; // "--rate" when given (the cap's warning names it), else ""
    WordOrder word_order = WordOrder::kBig;
    bool allow_writes = false;
    int max_clients = 64;
    int idle_timeout_s = 60;
    bool verbose = false;
};

// Options to run with, or text for standard output (--help, --version: exit 0), or a usage error's
// message (for sarnel_common::usage_hint: exit 2).
struct ParseOutcome {
    std::optional<Options> options;
    std::string out;
    std::string usage;
};

ParseOutcome parse_options(const std::vector<std::string>& args); // without the program name

} // namespace sarnel_modbus
