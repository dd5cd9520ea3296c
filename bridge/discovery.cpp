// Home Assistant MQTT discovery: the config messages that make each card one device with its
// position sensors, probe and input binary sensors, and output switches.
#include "discovery.h"

#include <nlohmann/json.hpp>

namespace sarnel_mqtt {

namespace {

using Json = nlohmann::ordered_json;

// Builds, for one card, the list of topics and JSON payloads that describe its entities. The
// prefix and card name are turned into one id, which goes into each topic and unique id, and a
// local helper joins each entity's own keys with those all entities share. The JSON is written
// compactly by this function, which puts a replacement character in place of bytes that are not
// valid UTF-8; the library's default would throw on such a card name.
std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string discovery_id(const std::string& text) {
    static const char* const hex_digits = "0123456789abcdef";
    std::string id;
    for (const unsigned char c : text) {
        // The underscore is not in the kept set, so it is escaped too and cannot be confused with
        // an escape: `a/b` becomes `a_2fb`, while `a_2fb` becomes `a_5f2fb`.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            id += static_cast<char>(c);
        } else {
            id += '_';
            id += hex_digits[c >> 4];
            id += hex_digits[c & 15];
        }
    }
    return id;
}

std::vector<std::pair<std::string, std::string>> discovery_configs(const DiscoverySettings& s,
                                                                   const std::string& name,
                                                                   const Topics& topics,
                                                                   std::optional<int> resolution) {
    // The prefix is part of the id, so cards of the same name under two prefixes stay apart:
    // `sarnel` and `mill` give `sarnel_2fmill`.
    const std::string node = discovery_id(s.topic_prefix + "/" + name);
    const Json device{{"identifiers", Json::array({"sarnel_" + node})},
                      {"name", name},
                      {"manufacturer", "Sarnel"},
                      {"model", "three-axis acquisition card"},
                      {"sw_version", s.version}};
    const Json availability =
        Json::array({Json{{"topic", topics.availability}}, Json{{"topic", s.bridge_state}}});
    std::vector<std::pair<std::string, std::string>> configs;
    auto add = [&](const char* component, const std::string& object, const std::string& label, Json entity) {
        Json j{{"name", label},
               {"unique_id", "sarnel_" + node + "_" + object},
               {"object_id", discovery_id(name) + "_" + object}};
        // The entity's keys replace equal ones set above; the keys assigned below replace the
        // entity's in turn, so availability and device are the same for all.
        j.update(entity);
        j["availability"] = availability;
        // With "all", an entity counts as available only while both topics say online: the card's
        // own and the bridge's.
        j["availability_mode"] = "all";
        j["payload_available"] = "online";
        j["payload_not_available"] = "offline";
        j["device"] = device;
        configs.emplace_back(s.discovery_prefix + "/" + component + "/" + node + "/" + object + "/config",
                             dump(j));
    };
    for (const char* axis : {"x", "y", "z"}) {
        Json e{{"state_topic", topics.positions}, {"state_class", "measurement"}};
        // With a resolution the sensor reads the millimetre field, such as `x_mm`; without one it
        // reads the plain `x` and claims no unit.
        if (resolution) {
            e["value_template"] = std::string("{{ value_json.") + axis + "_mm }}";
            e["unit_of_measurement"] = "mm";
            e["device_class"] = "distance";
        } else {
            e["value_template"] = std::string("{{ value_json.") + axis + " }}";
        }
        // 'x' - 'a' + 'A' is 'X'; the zero after it ends the string.
        const char label[] = {static_cast<char>(axis[0] - 'a' + 'A'), 0};
        add("sensor", axis, std::string(label) + " position", e);
    }
    add("binary_sensor", "probe", "Probe",
        Json{{"state_topic", topics.status},
             {"value_template", "{{ 'ON' if value_json.probe else 'OFF' }}"},
             {"payload_on", "ON"},
             {"payload_off", "OFF"}});
    // Inputs and outputs are numbered from 1, and the slot functions turn the number into an index
    // of the retained topics.
    for (std::size_t k = 1; k <= kInputCount; ++k) {
        add("binary_sensor", "input_" + std::to_string(k), "Input " + std::to_string(k),
            Json{{"state_topic", topics.retained[input_slot(k)]},
                 {"payload_on", "ON"},
                 {"payload_off", "OFF"}});
    }
    for (std::size_t k = 1; k <= kOutputCount; ++k) {
        const std::string object = "output_" + std::to_string(k);
        const std::string label = "Output " + std::to_string(k);
        Json e{
            {"state_topic", topics.retained[output_slot(k)]}, {"payload_on", "ON"}, {"payload_off", "OFF"}};
        // Only the switch form has a command topic, for example the set prefix followed by
        // `outputs/3`. The object name, and so the unique id, is the same in both forms; the
        // component in the config topic differs.
        if (s.allow_commands) {
            e["command_topic"] = topics.set_prefix + "outputs/" + std::to_string(k);
            e["state_on"] = "ON";
            e["state_off"] = "OFF";
            add("switch", object, label, e);
        } else {
            add("binary_sensor", object, label, e);
        }
    }
    return configs;
}

} // namespace sarnel_mqtt
