// The topic names of one card under PREFIX/NAME/, and of the bridge itself.
#include "topics.h"

#include "options.h"

namespace sarnel_mqtt {

// Builds every topic string of a card once, then copies the retained ones into an array, so that
// they can be reached by slot number. The other members are built from base and initialise in the
// order the struct declares them, so base must stay declared first. command_of goes the other way
// and cuts the set/ prefix off a topic.
Topics::Topics(const std::string& prefix, const std::string& name)
    : base(prefix + "/" + name + "/"), state(base + "state"), availability(base + "availability"),
      positions(base + "positions"), status(base + "status"), inputs(base + "inputs"),
      outputs(base + "outputs"), lights(base + "lights"), ha_state(base + "ha_state"), latch(base + "latch"),
      firmware(base + "firmware"), error(base + "error"), commands(base + "set/#"),
      set_prefix(base + "set/") {
    retained[slot_of(Retained::kState)] = state;
    retained[slot_of(Retained::kAvailability)] = availability;
    retained[slot_of(Retained::kFirmware)] = firmware;
    retained[slot_of(Retained::kStatus)] = status;
    retained[slot_of(Retained::kInputs)] = inputs;
    retained[slot_of(Retained::kOutputs)] = outputs;
    retained[slot_of(Retained::kLights)] = lights;
    retained[slot_of(Retained::kHaState)] = ha_state;
    // Inputs and outputs count from 1: input 1 lands in slot 8, input 16 in 23, and the outputs
    // fill 24 to 31.
    for (std::size_t k = 1; k <= kInputCount; ++k)
        retained[input_slot(k)] = inputs + "/" + std::to_string(k);
    for (std::size_t k = 1; k <= kOutputCount; ++k)
        retained[output_slot(k)] = outputs + "/" + std::to_string(k);
}

std::string Topics::command_of(const std::string& topic) const {
    // With <= a bare set/ also gives an empty result.
    if (topic.size() <= set_prefix.size() || topic.compare(0, set_prefix.size(), set_prefix) != 0)
        return {};
    return topic.substr(set_prefix.size());
}

std::string bridge_state_topic(const std::string& prefix, const std::string& id) {
    return prefix + "/" + kBridgeLevel + "/" + id + "/state";
}

} // namespace sarnel_mqtt
