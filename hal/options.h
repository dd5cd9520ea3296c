// The command line of sarnel-hal: the cards with their instance names, the poll rate and the link settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sarnel_hal {

struct CardSpec {
    std::string name; // the pins' prefix: "sarnel.N" or the NAME of --card NAME=URI
    std::string uri;  // as sarnel_open takes it
};

// What the outputs become when the component ends cleanly.
enum class OutputsOnExit { kKeep, kOff };

struct Options {
    std::vector<CardSpec> cards;
    int rate = 100;     // polls per second, before the cap of each card's link
    int timeout_ms = 0; // reply wait; 0: the link's default
    int retries = 1;    // requests sent again after a time-out or a check error
    int queue = 256;    // probe events kept per card
    OutputsOnExit outputs_on_exit = OutputsOnExit::kKeep;
    bool help = false;
    bool version = false;
};

// The longest instance name: its longest pin name then fills HAL's 47 characters.
constexpr std::size_t kMaxNameLength = 30;

const char* usage_text();

// The options, or nothing with `error` saying why (a bad option, value, name or uri form).
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

} // namespace sarnel_hal
