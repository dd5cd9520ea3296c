// Home Assistant MQTT discovery: the config messages that make each card one device (behind the
// bridge's own device) with an entity for everything the card does, and the rule that tells the
// bridge's own configs, today's and earlier releases', from everything else under the prefix.
#include "discovery.h"

#include <map>

#include <nlohmann/json.hpp>

#include "ha_id.h"

namespace sarnel_mqtt {

namespace {

using Json = nlohmann::ordered_json;

// An indent of -1 gives one line, and `false` leaves UTF-8 text unescaped. The replace handler
// puts U+FFFD where a name holds invalid UTF-8; the default handler would throw.
std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// These go into ids, command topics and JSON field names, the labels below into the names shown to
// people. Both are indexed by the same axis number.
constexpr const char* kAxes[] = {"x", "y", "z"};
constexpr const char* kAxisLabels[] = {"X", "Y", "Z"};

// `value` is a template expression, not a literal: value_json.probe gives {{ 'ON' if
// value_json.probe else 'OFF' }}. The two words must match the payloads that bit() declares.
std::string bit_template(const std::string& value) {
    return "{{ 'ON' if " + value + " else 'OFF' }}";
}

// One card's entities, in the order Home Assistant lists them on the device's page.
class CardConfigs {
public:
    CardConfigs(const DiscoverySettings& s, const DiscoveryCard& card, const Topics& topics)
        : s_(s), card_(card), topics_(topics), node_(discovery_node(s)), card_id_(ha_id(card.name)),
          unique_prefix_(ha_id(s.topic_prefix) + "_" + card_id_) {
        // The same device block goes into each of the card's configs; its identifier is what makes
        // Home Assistant put the entities on one device.
        device_ = Json{{"identifiers", Json::array({card_device_id(s, card.name)})},
                       {"name", card.name},
                       {"manufacturer", s.manufacturer},
                       {"model", s.model}};
        if (!card.firmware.empty())
            device_["sw_version"] = card.firmware;
        // Must equal the identifier that bridge_config() gives the bridge's device, or the card
        // would not be shown as connected through it.
        device_["via_device"] = bridge_device_id(s);
        if (!s.configuration_url.empty())
            device_["configuration_url"] = s.configuration_url;
        // Together with the mode "all" set in add(), an entity is available only while both topics
        // say online: the card's own and the bridge's.
        availability_ = Json::array({Json{{"topic", topics.availability}}, Json{{"topic", s.bridge_state}}});
    }

    // Moves the collected configs out at the end, so it serves one call per object.
    std::vector<Config> build() {
        // With a known resolution the templates read the millimetre fields (x_mm), else the plain
        // ones (x). position() adds the unit under the same condition, so value and unit stay in
        // step.
        const bool mm = card_.resolution.has_value();
        const std::string& state = topics_.ha_state;
        for (int a = 0; a < 3; ++a) {
            add("sensor", kAxes[a], std::string(kAxisLabels[a]) + " position",
                position(state, std::string("value_json.") + kAxes[a] + (mm ? "_mm" : "")));
        }
        for (int a = 0; a < 3; ++a) {
            const std::string v = std::string("value_json.latch.") + kAxes[a] + (mm ? "_mm" : "");
            // The empty value makes position() leave out its template, as this entity needs one
            // that copes with a state without a latch. There it yields None, which Home Assistant
            // shows as unknown.
            Json e = position(state, "");
            e["value_template"] = "{{ " + v + " if value_json.latch else None }}";
            add("sensor", std::string("latched_") + kAxes[a], std::string(kAxisLabels[a]) + " latched", e);
        }
        // One event per probe event: the latch topic carries each once (QoS 1, not retained).
        std::string values;
        // Each piece starts with a comma because it follows the event_type entry in the template.
        // With a resolution the result begins {'event_type': 'latched', 'x': value_json.x_mm, 'y':
        // value_json.y_mm.
        for (int a = 0; a < 3; ++a)
            values += std::string(", '") + kAxes[a] + "': value_json." + kAxes[a] + (mm ? "_mm" : "");
        add("event", "probe_latch", "Probe latch",
            Json{{"state_topic", topics_.latch},
                 {"event_types", Json::array({"latched"})},
                 {"value_template", "{{ {'event_type': 'latched'" + values + "} | tojson }}"}});
        add("binary_sensor", "probe", "Probe", bit(state, "value_json.probe"));
        for (int a = 0; a < 3; ++a) {
            const std::string i = std::to_string(a);
            add("binary_sensor", std::string("searching_") + kAxes[a],
                std::string(kAxisLabels[a]) + " searching", bit(state, "value_json.searching[" + i + "]"));
            add("binary_sensor", std::string("found_") + kAxes[a],
                std::string(kAxisLabels[a]) + " reference found", bit(state, "value_json.found[" + i + "]"));
        }
        // The card's connectivity is available while the bridge is: it says whether the card answers.
        Json link{{"state_topic", topics_.availability},
                  {"payload_on", "online"},
                  {"payload_off", "offline"},
                  {"device_class", "connectivity"},
                  {"entity_category", "diagnostic"}};
        // Naming its own availability keeps add() from putting in the card's topic. With that
        // topic the sensor would turn unavailable at the very moment it should show that the card
        // is offline.
        link["availability"] = Json::array({Json{{"topic", s_.bridge_state}}});
        add("binary_sensor", "connectivity", "Connectivity", link);
        // Ids and labels count from 1, the JSON arrays from 0: input_1 reads inputs[0].
        for (std::size_t k = 1; k <= kInputCount; ++k) {
            add("binary_sensor", "input_" + std::to_string(k), "Input " + std::to_string(k),
                bit(state, "value_json.inputs[" + std::to_string(k - 1) + "]"));
        }
        for (std::size_t k = 1; k <= kOutputCount; ++k) {
            const std::string n = std::to_string(k);
            Json e = bit(state, "value_json.outputs[" + std::to_string(k - 1) + "]");
            // The component is part of the config topic, so output 1 has one topic as a switch and
            // another as a binary sensor. Changing allow_commands therefore leaves the other
            // form's config retained until it is cleared.
            if (s_.allow_commands) {
                e["command_topic"] = topics_.set_prefix + "outputs/" + n;
                // state_on and state_off are compared with what the template yields; payload_on
                // and payload_off, already set by bit(), are what the switch sends.
                e["state_on"] = "ON";
                e["state_off"] = "OFF";
                add("switch", "output_" + n, "Output " + n, e);
            } else {
                add("binary_sensor", "output_" + n, "Output " + n, e);
            }
        }
        for (int k = 1; k <= 5; ++k) {
            const std::string n = std::to_string(k);
            const std::string v = "value_json.lights[" + std::to_string(k - 1) + "]";
            // None stands for unknown levels, when the state has no lights array.
            Json e{{"state_topic", state},
                   {"value_template", "{{ " + v + " if value_json.lights else None }}"}};
            if (s_.allow_commands) {
                e["command_topic"] = topics_.set_prefix + "lights/" + n;
                // The limits are spelled out because a number entity otherwise runs from 1 to 100,
                // which would shut out 0 and everything above 100.
                e["min"] = 0;
                e["max"] = 255;
                e["step"] = 1;
                e["mode"] = "slider";
                add("number", "light_" + n, "Light " + n, e);
            } else {
                add("sensor", "light_" + n, "Light " + n, e);
            }
        }
        // Buttons have no state to show, so without commands there is no read-only form of them.
        if (s_.allow_commands) {
            for (int a = 0; a < 3; ++a) {
                add("button", std::string("search_") + kAxes[a],
                    std::string("Search ") + kAxisLabels[a] + " reference",
                    press("search/" + std::string(kAxes[a])));
            }
            add("button", "search_all", "Search all references", press("search/all"));
            if (card_.can_cancel)
                add("button", "cancel_search", "Cancel search", press("cancel/all"));
            add("button", "latch_rearm", "Re-arm latch", press("latch/reset"));
        }
        return std::move(configs_);
    }

private:
    // An empty `value` means that the caller sets the template itself. Without a resolution there
    // is no unit and no device class, since the number is not a length in a known unit.
    Json position(const std::string& state, const std::string& value) const {
        Json e{{"state_topic", state}, {"state_class", "measurement"}};
        if (!value.empty())
            e["value_template"] = "{{ " + value + " }}";
        if (card_.resolution) {
            e["unit_of_measurement"] = "mm";
            e["device_class"] = "distance";
        }
        return e;
    }

    static Json bit(const std::string& state, const std::string& value) {
        return Json{{"state_topic", state},
                    {"value_template", bit_template(value)},
                    {"payload_on", "ON"},
                    {"payload_off", "OFF"}};
    }

    // The action lies in the topic, such as search/x under the card's set prefix; the payload is
    // the same for every button.
    Json press(const std::string& command) const {
        return Json{{"command_topic", topics_.set_prefix + command}, {"payload_press", "1"}};
    }

    void add(const char* component, const std::string& object, const std::string& label, Json entity) {
        const std::string entity_object = card_id_ + "_" + object;
        Json j{{"name", label}, {"unique_id", unique_prefix_ + "_" + object}};
        // The older key takes the bare object (line_3_probe), the newer one the full entity id
        // (binary_sensor.line_3_probe).
        if (s_.legacy_ids)
            j["object_id"] = entity_object;
        else
            j["default_entity_id"] = std::string(component) + "." + entity_object;
        // An entity that brings its own availability keeps it; all others get the card's and the
        // bridge's topics.
        const bool own_availability = entity.contains("availability");
        j.update(entity);
        if (!own_availability) {
            j["availability"] = availability_;
            j["availability_mode"] = "all";
        }
        // Set in both cases, as these words apply to whichever availability list the entity ended
        // up with.
        j["payload_available"] = "online";
        j["payload_not_available"] = "offline";
        j["device"] = device_;
        j["origin"] = Json{{"name", "sarnel-mqtt"}, {"sw_version", s_.version}};
        configs_.emplace_back(
            s_.discovery_prefix + "/" + component + "/" + node_ + "/" + entity_object + "/config", dump(j));
    }

    const DiscoverySettings& s_;
    const DiscoveryCard& card_;
    const Topics& topics_;
    const std::string node_;
    const std::string card_id_;
    const std::string unique_prefix_;
    Json device_;
    Json availability_;
    std::vector<Config> configs_;
};

} // namespace

// Both parts pass through ha_id(), so the node has only lower-case letters, digits and '_' and
// stays a single topic level, even when the topic prefix contains a '/'.
std::string discovery_node(const DiscoverySettings& s) {
    return ha_id(s.topic_prefix) + "_" + ha_id(s.bridge_id);
}

std::string escaped_node(const DiscoverySettings& s, const std::string& card) {
    return escaped_id(s.topic_prefix + "/" + card);
}

std::string card_device_id(const DiscoverySettings& s, const std::string& card) {
    return ha_id(s.topic_prefix) + "_" + ha_id(card);
}

std::string bridge_device_id(const DiscoverySettings& s) {
    // '-' is never in ha_id(): no card's device can take it.
    return "sarnel-mqtt_" + discovery_node(s);
}

std::vector<Config> discovery_configs(const DiscoverySettings& s, const DiscoveryCard& card,
                                      const Topics& topics) {
    return CardConfigs(s, card, topics).build();
}

// Has no availability on purpose of its state: the entity stays available when the bridge is gone,
// and so can show OFF.
Config bridge_config(const DiscoverySettings& s) {
    Json j{{"name", "Connection"}, {"unique_id", bridge_device_id(s) + "_connection"}};
    const std::string object = "sarnel_mqtt_" + ha_id(s.bridge_id) + "_connection";
    if (s.legacy_ids)
        j["object_id"] = object;
    else
        j["default_entity_id"] = "binary_sensor." + object;
    // With one card the will is the card's state (online, card-lost, offline): only offline
    // says the bridge is gone.
    j["state_topic"] = s.bridge_state;
    j["value_template"] = "{{ 'OFF' if value == 'offline' else 'ON' }}";
    j["payload_on"] = "ON";
    j["payload_off"] = "OFF";
    j["device_class"] = "connectivity";
    j["entity_category"] = "diagnostic";
    j["device"] = Json{{"identifiers", Json::array({bridge_device_id(s)})},
                       {"name", "sarnel-mqtt " + s.bridge_id},
                       {"manufacturer", s.manufacturer},
                       {"model", "sarnel-mqtt"},
                       {"sw_version", s.version}};
    j["origin"] = Json{{"name", "sarnel-mqtt"}, {"sw_version", s.version}};
    return {s.discovery_prefix + "/binary_sensor/" + discovery_node(s) + "/" + object + "/config", dump(j)};
}

// Returns the first conflict found. The empty ids are refused first, because every id built below
// has these parts in it.
std::string discovery_collision(const DiscoverySettings& s, const std::vector<DiscoveryCard>& cards) {
    if (ha_id(s.topic_prefix).empty())
        return "the prefix '" + s.topic_prefix + "' has no letter or digit for a Home Assistant id";
    if (ha_id(s.bridge_id).empty())
        return "the id '" + s.bridge_id + "' has no letter or digit for a Home Assistant id";
    // Entity ids, unique ids and config topics of every card, each with the card it came from.
    std::map<std::string, std::string> taken;
    const Config bridge = bridge_config(s);
    // The empty name stands for the bridge and selects the wording of the message below. No card
    // can be mistaken for it, as a card with an empty name is refused by the id test.
    taken[bridge.first] = "";
    for (const DiscoveryCard& card : cards) {
        const std::string id = ha_id(card.name);
        if (id.empty())
            return "card " + card.name + ": its name has no letter or digit for a Home Assistant id";
        // The word "device " keeps device ids apart from unique ids, which may be equal without
        // harm: the card "a probe" has the device id sarnel_a_probe, and so reads the unique_id of
        // the probe of a card "a".
        const auto device = taken.emplace("device " + card_device_id(s, card.name), card.name);
        if (!device.second)
            return "cards " + device.first->second + " and " + card.name +
                   " both become the Home Assistant id " + id + ": rename one";
        // Cards with different ids can still clash in their entities. The latched_x of a card "a"
        // and the x of a card "a latched" both become a_latched_x, so the real configs are built
        // and compared.
        for (const auto& [topic, payload] : discovery_configs(s, card, Topics(s.topic_prefix, card.name))) {
            const auto j = nlohmann::json::parse(payload);
            // Whichever of default_entity_id and object_id the config carries is taken, so the
            // check works with legacy_ids on or off.
            for (const std::string& key :
                 {topic, j.value("unique_id", std::string()),
                  j.value("default_entity_id", j.value("object_id", std::string()))}) {
                const auto [at, fresh] = taken.emplace(key, card.name);
                // A key met again within the same card is no conflict.
                if (!fresh && at->second != card.name)
                    return (at->second.empty() ? "the bridge and card " : "cards " + at->second + " and ") +
                           card.name + " both give the Home Assistant id " + key + ": rename one";
            }
        }
    }
    return {};
}

std::vector<std::string> discovery_sweep_topics(const DiscoverySettings& s,
                                                const std::vector<std::string>& cards) {
    // Each '+' matches exactly one topic level, here the component and the object; the node
    // between them is fixed, so other publishers' nodes do not match.
    std::vector<std::string> topics{s.discovery_prefix + "/+/" + discovery_node(s) + "/+/config"};
    for (const std::string& card : cards)
        topics.push_back(s.discovery_prefix + "/+/" + escaped_node(s, card) + "/+/config");
    return topics;
}

std::string config_card_base(const DiscoverySettings& s, const std::string& payload) {
    // With exceptions off, a payload that is not JSON comes back as discarded. Foreign messages
    // under the prefix thus give an empty result instead of throwing.
    const auto j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("availability") || !j["availability"].is_array())
        return {};
    for (const auto& a : j["availability"]) {
        if (!a.is_object() || !a.contains("topic") || !a["topic"].is_string())
            continue;
        const std::string topic = a["topic"].get<std::string>();
        const std::string start = s.topic_prefix + "/";
        const std::string end = "/availability";
        // The length test rules out an empty name and keeps the two parts from sharing a slash:
        // sarnel/availability has 19 characters, while sarnel/ and /availability need 20 between
        // them.
        if (topic.size() > start.size() + end.size() && topic.compare(0, start.size(), start) == 0 &&
            topic.compare(topic.size() - end.size(), end.size(), end) == 0) {
            const std::string name = topic.substr(start.size(), topic.size() - start.size() - end.size());
            // A card's name is one topic level, so a deeper topic is passed over. The + 1 keeps
            // the slash: sarnel/mill/availability gives sarnel/mill/.
            if (name.find('/') == std::string::npos)
                return topic.substr(0, topic.size() - end.size() + 1);
        }
    }
    return {};
}

} // namespace sarnel_mqtt
