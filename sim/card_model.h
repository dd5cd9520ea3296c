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
    bool moving = true;        // counters follow a slow motion; false holds them
    Millis probePeriod = 3000; // one probe press per period; 0: the probe never fires
    Millis probePress = 400;   // how long each press lasts (at most half a period)
    Millis searchTime = 1500;  // from the start of a reference search to its mark
    std::uint8_t armVersion = 0x12;
    std::uint8_t fpgaVersion = 0x21;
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
    std::uint8_t triggerLogic = 0;
    std::int32_t triggerTime = 0; // probe debounce, milliseconds, as received
    std::uint8_t triggerMode = 0;
    std::uint8_t ledMode = 0;
    std::array<EzLogic, 3> ez{};
    std::array<std::uint8_t, 2> countConfig{};
    std::uint8_t baudCode = 0;
    unsigned clsResets = 0;
};

// Time-driven card state. Every query first brings the state up to the clock's present, handling
// the probe presses, releases and reference marks that fell due since the last query in order.
class CardModel {
public:
    CardModel(const Clock& source, CardConfig cardConfig);

    Counts Current_Counts();
    bool Preset(int axis, std::int32_t value); // false for an axis outside 0-2

    std::uint32_t Status();
    Counts Latch_Values();     // counts when the probe was pressed
    Counts Latch_Ext_Values(); // counts when that press was released
    void Reset_Latch();        // clears the latch flags and re-arms the probe

    bool Start_Search(int axis); // 0-2; false otherwise
    bool Cancel_Search(int axis);
    void Start_All_Searches();
    void Cancel_All_Searches();

    std::uint16_t Inputs();
    std::uint8_t Outputs() const { return outputs; }
    void Set_Outputs(std::uint8_t bits) { outputs = bits; }
    bool Set_Output(int number, bool on); // outputs 1-8; false otherwise
    const LightLevels& Lights() const { return lights; }
    void Set_Lights(const LightLevels& levels) { lights = levels; }

    std::uint8_t Arm_Version() const { return config.armVersion; }
    std::uint8_t Fpga_Version() const { return config.fpgaVersion; }

    CardSettings& Settings() { return settings; }
    const CardSettings& Settings() const { return settings; }
    NetworkSettings& Network() { return network; }

    // Power-on state again: counters at 0, latch and searches cleared, outputs and light off,
    // settings at their defaults. The network settings survive, as in the card's flash.
    void Reset();

    const CardConfig& Config() const { return config; }

private:
    struct Axis {
        std::uint32_t offset = 0; // count = offset + motion (wrapping, as a 32-bit counter)
        bool searching = false;
        bool found = false;
        Millis searchEnd = 0;
    };

    Millis Now() const;
    void Advance();
    std::int32_t Count_At(int axis, Millis t) const;
    Counts Counts_At(Millis t) const;
    Millis Next_Press_After(Millis t) const;
    bool Pressed_At(Millis t) const;
    void Zero_Counter_At(int axis, Millis t);

    const Clock& clock;
    CardConfig config;
    Millis origin;
    Millis last = 0; // model time the state is valid for
    std::array<Axis, 3> axes{};
    bool latched = false;
    bool armed = true;
    bool releasePending = false;
    Millis releaseAt = 0;
    Counts latch{};
    Counts latchExt{};
    std::uint8_t outputs = 0;
    LightLevels lights{};
    CardSettings settings{};
    NetworkSettings network{};
};

} // namespace cardsim
