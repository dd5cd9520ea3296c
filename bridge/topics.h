// The topic names of one card under PREFIX/NAME/, and of the bridge itself.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace sarnel_mqtt {

// The retained topics of a card, in the order they are published after a connection: eight
// named ones, then inputs/1..16 and outputs/1..8.
enum class Retained : std::size_t {
    kState,
    kAvailability,
    kFirmware,
    kStatus,
    kInputs,
    kOutputs,
    kLights,
    kHaState
};
constexpr std::size_t kInputCount = 16;
constexpr std::size_t kOutputCount = 8;
constexpr std::size_t kFirstInputBit = 8;
constexpr std::size_t kFirstOutputBit = kFirstInputBit + kInputCount;
constexpr std::size_t kRetainedCount = kFirstOutputBit + kOutputCount;

constexpr std::size_t slot_of(Retained r) {
    return static_cast<std::size_t>(r);
}
constexpr std::size_t input_slot(std::size_t input) { // input 1 to 16
    return kFirstInputBit + input - 1;
}
constexpr std::size_t output_slot(std::size_t output) { // output 1 to 8
    return kFirstOutputBit + output - 1;
}

struct Topics {
    Topics(const std::string& prefix, const std::string& name);

    std::string base; // PREFIX/NAME/
    std::string state, availability, positions, status, inputs, outputs, lights, ha_state, latch, firmware,
        error;
    std::string commands;                             // PREFIX/NAME/set/# (the subscription)
    std::string set_prefix;                           // PREFIX/NAME/set/
    std::array<std::string, kRetainedCount> retained; // by slot

    // The command below set/ ("outputs/3"), or empty when `topic` is not a command topic.
    std::string command_of(const std::string& topic) const;
};

// PREFIX/_bridge/ID/state: the state of a bridge serving several cards (its last will).
std::string bridge_state_topic(const std::string& prefix, const std::string& id);

} // namespace sarnel_mqtt
