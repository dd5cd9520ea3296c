// What both simulator fuzzers run on: the card's settings, the fault chances a fuzz byte picks, and
// a log that writes to nowhere.
#pragma once

#include <cstdio>

#include "card_model.h"

// The chance of a fault as two bits of a fuzz byte pick it.
inline constexpr double kFuzzChances[] = {0.0, 0.0, 0.5, 1.0};

// A card whose probe and searches run fast enough for a short input to reach them.
inline cardsim::CardConfig FuzzCardConfig(bool moving) {
    cardsim::CardConfig c;
    c.moving = moving;
    c.probePeriod = 200;
    c.probePress = 50;
    c.searchTime = 30;
    return c;
}

// /dev/null, for a verbose log whose lines are not wanted.
inline std::FILE* NullFile() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}
