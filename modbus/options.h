// The server's command line, checked, with the exit code for a refusal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "listener.h"
#include "register_map.h"

namespace sarnel_modbus {

struct CardOption {
    int unit = 0;    // Modbus unit id, 1 to 247
    std::string uri; // as sarnel_open takes it
};

struct Options {
    std::vector<CardOption> cards;
    std::vector<std::string> listen; // each served; 127.0.0.1:502 when none is given
    std::vector<ListenAddress> listen_addresses;
    int rate = 100; // polls per second per card
    WordOrder word_order = WordOrder::kBig;
    bool allow_writes = false;
    int max_clients = 64;
    int idle_timeout_s = 60;
    bool verbose = false;
};

// Options to run with, or text to print and the exit code (0 for --help and --version, 2 for a
// usage error).
struct ParseOutcome {
    std::optional<Options> options;
    int exit_code = 0;
    std::string out;
    std::string err;
};

ParseOutcome parse_options(const std::vector<std::string>& args); // without the program name

// "UNIT=URI" with UNIT 1 to 247 and URI "udp:..." or "rs485:..."; false for anything else.
bool parse_card(const std::string& text, CardOption& out);

} // namespace sarnel_modbus
