// The live view's screen: what the card shows, laid out as lines of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarnel_cli {

struct WatchView {
    std::string link; // "udp 127.0.0.5" or "rs485 /dev/ttyUSB0"
    int interval_ms = 100;
    std::optional<int> resolution;
    bool have = false;   // the values below were read in this interval
    std::string problem; // why not, when have is false ("no reply from ...")
    std::int32_t counts[3] = {};
    std::uint32_t status = 0;
    std::int32_t latched[3] = {};
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
};

// The screen's lines, without line ends or terminal controls.
std::vector<std::string> watch_screen(const WatchView& view);

} // namespace sarnel_cli
