// The JSON payloads the bridge publishes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sarnel_mqtt {

using Counts = std::array<std::int32_t, 3>;

struct LatchEvent {
    std::uint64_t seq = 0; // 1 for the first event of the run, then one more per event
    double t = 0;          // Unix seconds of the sample that showed it
    Counts counts{};       // X, Y, Z when the probe fired
    Counts extra{};        // the card's three further latch values
};

// Unix seconds to the microsecond from a CLOCK_REALTIME time in nanoseconds (the card API's).
double unix_seconds(std::int64_t ns);

// With a resolution (one count in 0.0001 mm), the positions also in millimetres and the unit:
// "x_mm", "y_mm", "z_mm", "unit": "mm" after the counts.
std::string positions_json(double t, const Counts& counts, std::optional<int> resolution = std::nullopt);
// The same into `out`, which keeps its capacity: no allocation once it has held one.
void positions_json(std::string& out, double t, const Counts& counts, std::optional<int> resolution);
std::string status_json(std::uint32_t word);
std::string port_json(unsigned port);
std::string latch_json(const LatchEvent& event, std::optional<int> resolution = std::nullopt);
// One input or output bit: "ON" or "OFF".
const char* bit_payload(bool on);
std::string firmware_json(unsigned arm, unsigned fpga);
// "ARM 1.10, FPGA 1.5": each byte's high nibble, a point and its low nibble.
std::string firmware_text(unsigned arm, unsigned fpga);
using Lights = std::array<std::uint8_t, 5>;
// The five light levels, channel 1 first: [N, N, N, N, N].
std::string lights_json(const Lights& levels);

// What Home Assistant's entities read, at its own rate: the positions (and mm), the status bits,
// the inputs and outputs as lists of flags, the lights (null until read) and the last probe
// event (null until one).
struct HaState {
    Counts counts{};
    std::uint32_t status = 0;
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
    std::optional<Lights> lights;
    std::optional<LatchEvent> latch;
};
std::string ha_state_json(const HaState& state, std::optional<int> resolution);
// A refused command: its topic, its payload cut to 64 bytes (bytes that are not UTF-8 replaced)
// and the reason.
std::string command_error_json(const std::string& topic, const std::string& payload,
                               const std::string& reason);
// Latch events lost to a full queue.
std::string dropped_error_json(std::uint64_t dropped, std::uint64_t first_seq, std::uint64_t last_seq);

} // namespace sarnel_mqtt
