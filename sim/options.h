// The simulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "card_model.h"
#include "faults.h"

namespace cardsim {

struct Options {
    std::optional<std::string> udpAddress; // set when the UDP front end runs
    std::uint16_t udpPort = 4000;
    std::optional<std::string> rs485Link; // set when the RS485 front end runs
    CardConfig card;
    FaultConfig faults;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// Parses argv; on bad input returns nothing and puts a one-line reason in error.
std::optional<Options> Parse_Options(int argc, char** argv, std::string& error);
const char* Usage_Text();

} // namespace cardsim
