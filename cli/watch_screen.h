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
    bool have = false;   // the values below were read since the card last came up
    bool fresh = false;  // ... and at this interval's poll
    bool lost = false;   // the card is lost (--lost-after failed polls in a row): nothing to show
    std::string problem; // why the last poll failed ("read positions from ...: no reply (50 ms)")
    std::int32_t counts[3] = {};
    std::uint32_t status = 0;
    std::int32_t latched[3] = {};
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
};

// The screen's lines, without line ends or terminal controls: a head line, then each card's block.
std::vector<std::string> watch_screen(const std::vector<WatchView>& views, int interval_ms);

// The compact layout, for a terminal the full one does not fit: the head line, then one line per
// card, "NAME  X 123  Y -4  Z 0  latched X  probe off  searching -  found X  in 0x0005  out 0x05"
// (with a resolution, each count followed by its mm; "  (last poll failed)" after values that are not
// fresh), or "NAME  LOST: PROBLEM; trying again" (before its first answer "waiting: ..." until it
// is lost).
std::vector<std::string> watch_compact(const std::vector<WatchView>& views, int interval_ms);

// The full screen when it fits the terminal, else the compact one when that fits, else fit_screen's
// "terminal too small" for the compact one. 0 rows or columns: the full screen.
std::vector<std::string> fit_either(const std::vector<std::string>& full,
                                    const std::vector<std::string>& compact, int rows, int columns);

// The lines as they fit a terminal of `rows` × `columns`: the screen when it fits, else a line
// that says how large the terminal must be (cut to the width). 0 rows or columns: size unknown,
// the screen as it is.
std::vector<std::string> fit_screen(const std::vector<std::string>& lines, int rows, int columns);

} // namespace sarnel_cli
