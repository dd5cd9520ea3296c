// The simulated card: counters, probe latch, reference searches, I/O, light, settings, firmware.
#pragma once

#include <array>
#include <cstdint>

#include "sim_clock.h"

namespace cardsim {

using Counts = std::array<std::int32_t, 3>;
using LightLevels = std::array<std::uint8_t, 5>;

// Status word bits of the card.
constexpr std::uint32_t kLatchFlags = 0x7;      // bits 0-2: latched count held for X, Y, Z
constexpr std::uint32_t kProbeActive = 1u << 4; // probe not released
constexpr int kSearchShift = 8;                 // bits 8-10: reference search under way
constexpr int kFoundShift = 12;                 // bits 12-14: reference mark found

struct CardConfig {
    bool moving = true;         // counters follow a slow motion; false holds them
    Millis probe_period = 3000; // one probe press per period; 0: the probe never fires
    Millis probe_press = 400;   // how long each press lasts (at most half a period)
    Millis search_time = 1500;  // from the start of a reference search to its mark
    std::uint8_t arm_version = 0x12;
    std::uint8_t fpga_version = 0x21;
};

struct EzLogic {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

struct NetworkSettings {
    std::array<std::uint8_t, 4> ip{};
    std::array<std::uint8_t, 4> mask{};
    std::array<std::uint8_t, 4> gateway{};
    bool changed = false;
};

// Settings the card only records: nothing in the model depends on them.
struct CardSettings {
    std::uint8_t trigger_logic = 0;
    std::int32_t trigger_time = 0; // probe debounce, milliseconds, as received
    std::uint8_t trigger_mode = 0;
    std::uint8_t led_mode = 0;
    std::array<EzLogic, 3> ez{};
    std::array<std::uint8_t, 2> count_config{};
    std::uint8_t baud_code = 0;
    unsigned cls_resets = 0;
};

// Time-driven card state. Every query first brings the state up to the clock's present, handling
// the probe presses, releases and reference marks that fell due since the last query in order.
class CardModel {
public:
    CardModel(const Clock& clock, CardConfig config);

    Counts counts();
    bool preset(int axis, std::int32_t value); // false for an axis outside 0-2

    std::uint32_t status();
    Counts latch_values();     // counts when the probe was pressed
    Counts latch_ext_values(); // counts when that press was released
    void reset_latch();        // clears the latch flags and re-arms the probe

    bool start_search(int axis); // 0-2; false otherwise
    bool cancel_search(int axis);
    void start_all_searches();
    void cancel_all_searches();

    std::uint16_t inputs();
    std::uint8_t outputs() const { return outputs_; }
    void set_outputs(std::uint8_t bits) { outputs_ = bits; }
    bool set_output(int number, bool on); // outputs 1-8; false otherwise
    const LightLevels& lights() const { return lights_; }
    void set_lights(const LightLevels& levels) { lights_ = levels; }

    std::uint8_t arm_version() const { return config_.arm_version; }
    std::uint8_t fpga_version() const { return config_.fpga_version; }

    CardSettings& settings() { return settings_; }
    const CardSettings& settings() const { return settings_; }
    NetworkSettings& network() { return network_; }

    // Power-on state again: counters at 0, latch and searches cleared, outputs and light off,
    // settings at their defaults. The network settings survive, as in the card's flash.
    void reset();

    const CardConfig& config() const { return config_; }

private:
    struct Axis {
        std::uint32_t offset = 0; // count = offset + motion (wrapping, as a 32-bit counter)
        bool searching = false;
        bool found = false;
        Millis search_end = 0;
    };

    Millis now() const;
    void advance();
    std::int32_t count_at(int axis, Millis t) const;
    Counts counts_at(Millis t) const;
    Millis next_press_after(Millis t) const;
    bool pressed_at(Millis t) const;
    void zero_counter_at(int axis, Millis t);

    const Clock& clock_;
    CardConfig config_;
    Millis origin_;
    Millis last_ = 0; // model time the state is valid for
    std::array<Axis, 3> axes_{};
    bool latched_ = false;
    bool armed_ = true;
    bool release_pending_ = false;
    Millis release_at_ = 0;
    Counts latch_{};
    Counts latch_ext_{};
    std::uint8_t outputs_ = 0;
    LightLevels lights_{};
    CardSettings settings_{};
    NetworkSettings network_{};
};

} // namespace cardsim
