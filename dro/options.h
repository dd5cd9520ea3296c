// sarnel-dro's options: the command line over the configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "axis_config.h"
#include "card_choice.h"
#include "card_keeper.h"

namespace sarnel_dro {

struct Options {
    std::vector<sarnel_common::CardChoice> cards;
    sarnel_common::KeeperSettings keeper;
    std::vector<AxisSpec> axes;
    std::string listen = "127.0.0.1:8080";
    std::string listen_host; // the address part, without brackets (sarnel_common::parse_listen_address)
    std::uint16_t listen_port = 8080;
    std::string config_path;
    std::string state_dir;
    std::string web_root;
    int max_pages = 32;
    int rate_hz = 100;
    std::string rate_option; // "--rate" when given (the cap's warning names it), else ""
    bool verbose = false;
};

struct ParseOutcome {
    int exit_code = -1; // -1: run; else exit with it after printing `out`, or the usage hint for `usage`
    std::string out;
    std::string usage; // a usage error, without the program's name
    Options options;
};

ParseOutcome parse_options(const std::vector<std::string>& args, const std::string& default_web_root);

// The configuration file's "key = value" lines into `cards` and `axes`; "" or what is wrong (with
// the line).
std::string read_config(const std::string& text, const std::string& path, std::vector<std::string>& cards,
                        std::string& axes);

} // namespace sarnel_dro
