// Home Assistant MQTT discovery: the config messages that make each card one device (behind the
// bridge's own device) with an entity for everything the card does, and the rule that tells the
// bridge's own configs, today's and earlier releases', from everything else under the prefix.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "topics.h"

namespace sarnel_mqtt {

struct DiscoverySettings {
    std::string discovery_prefix = "homeassistant";
    std::string topic_prefix = "sarnel";
    std::string bridge_id;       // --id
    std::string bridge_state;    // the bridge's last will (the card's state with one card)
    bool allow_commands = false; // switches, numbers and buttons, else read-only entities
    bool legacy_ids = false;     // object_id (before Home Assistant 2025.10) for default_entity_id
    std::string manufacturer = "Sarnel";
    std::string model = "three-axis acquisition card";
    std::string configuration_url; // empty: left out
    std::string version;           // the bridge's own, its device's sw_version
};

// One card as discovery sees it.
struct DiscoveryCard {
    std::string name;
    std::optional<int> resolution;
    bool can_cancel = true; // its link has the search's cancel
    std::string firmware;   // the device's sw_version; empty until the card answered
};

using Config = std::pair<std::string, std::string>; // topic, payload

// The node id of the bridge in config topics (DISCOVERY/COMPONENT/NODE/OBJECT/config).
std::string discovery_node(const DiscoverySettings& settings);
// The earlier releases' node of a card (one per card), whose configs are cleared too.
std::string escaped_node(const DiscoverySettings& settings, const std::string& card);
// The card's device identifier; the bridge's.
std::string card_device_id(const DiscoverySettings& settings, const std::string& card);
std::string bridge_device_id(const DiscoverySettings& settings);

// The card's configs (retained), with the topics of `topics`.
std::vector<Config> discovery_configs(const DiscoverySettings& settings, const DiscoveryCard& card,
                                      const Topics& topics);
// The bridge's own device: its connection as a connectivity sensor.
Config bridge_config(const DiscoverySettings& settings);

// Why these cards cannot share one bridge in Home Assistant (two entities or devices with one
// id), or empty.
std::string discovery_collision(const DiscoverySettings& settings, const std::vector<DiscoveryCard>& cards);

// The subscriptions that find the retained configs under the bridge's node and the cards'
// earlier nodes.
std::vector<std::string> discovery_sweep_topics(const DiscoverySettings& settings,
                                                const std::vector<std::string>& cards);

// The card base topic (PREFIX/NAME/) that a config of ours reads its availability from, or empty.
std::string config_card_base(const DiscoverySettings& settings, const std::string& payload);

} // namespace sarnel_mqtt
