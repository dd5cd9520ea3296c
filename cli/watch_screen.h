// The live view's screen: what the cards show, laid out as lines of text that fit the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarnel_cli {

struct WatchView {
    std::string name; // the card's name, shown with several cards
    std::string uri;  // "udp:127.0.0.5" or "rs485:/dev/ttyUSB0"
    std::optional<int> resolution;
    bool have = false;   // the values below were read in this interval
    std::string problem; // why not, when have is false ("read positions from ...: no reply (50 ms)")
    std::int32_t counts[3] = {};
    std::uint32_t status = 0;
    std::int32_t latched[3] = {};
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
};

// The screen's lines, without line ends or terminal controls: a head line, then each card's block.
std::vector<std::string> watch_screen(const std::vector<WatchView>& views, int interval_ms);

// The lines as they fit a terminal of `rows` × `columns`: the screen when it fits, else a line
// that says how large the terminal must be (cut to the width). 0 rows or columns: size unknown,
// the screen as it is.
std::vector<std::string> fit_screen(const std::vector<std::string>& lines, int rows, int columns);

} // namespace sarnel_cli
