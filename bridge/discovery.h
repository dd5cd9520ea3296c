// Home Assistant MQTT discovery: the config messages that make each card one device with its
// position sensors, probe and input binary sensors, and output switches.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "topics.h"

namespace sarnel_mqtt {

struct DiscoverySettings {
    std::string discovery_prefix = "homeassistant";
    std::string topic_prefix = "sarnel";
    std::string bridge_state;    // the topic of the bridge's last will (the card's state with one card)
    bool allow_commands = false; // outputs are switches, else binary sensors
    std::string version;         // sw_version of the devices
};

// [a-zA-Z0-9-] kept, every other byte as _XX (hex): an id Home Assistant takes, one per text.
std::string discovery_id(const std::string& text);

// The retained config messages (topic, payload) for the card `name` with `topics`.
std::vector<std::pair<std::string, std::string>> discovery_configs(const DiscoverySettings& settings,
                                                                   const std::string& name,
                                                                   const Topics& topics,
                                                                   std::optional<int> resolution);

} // namespace sarnel_mqtt
