// Home Assistant discovery configs: one device per card, an id Home Assistant takes, the
// entities and their topics, and availability on both the card's and the bridge's topic.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "discovery.h"

using namespace sarnel_mqtt;

// Checks the ids and configs that announce a card to Home Assistant. This first test pins the
// escaping: a character that cannot stay becomes an underscore and its byte in hex, so a slash
// gives _2f, a space _20 and a two-byte UTF-8 letter two escapes. The second test builds all
// configs of one card, with commands and a resolution and then without, and parses the payloads as
// JSON.
TEST(Discovery, IdsAreMadeOfTheCharactersHomeAssistantTakesAndStayDistinct) {
    EXPECT_EQ(discovery_id("line-1"), "line-1");
    EXPECT_EQ(discovery_id("sarnel/line 1"), "sarnel_2fline_201");
    EXPECT_NE(discovery_id("a_b"), discovery_id("a b"));
    EXPECT_EQ(discovery_id("\xc3\xa4"), "_c3_a4");
}

TEST(Discovery, EveryEntityOfACardIsOneDeviceWithItsTopics) {
    DiscoverySettings s;
    s.topic_prefix = "plant";
    s.bridge_state = "plant/_bridge/pc1/state";
    s.allow_commands = true;
    s.version = "sarnel-mqtt 1.0.0";
    const Topics topics("plant", "line 1");
    const auto configs = discovery_configs(s, "line 1", topics, 5);
    // Three sensors, 1 + 16 binary sensors and 8 switches, 28 in all; a new entity changes this
    // sum and one of the component counts below.
    ASSERT_EQ(configs.size(), 3u + 1u + 16u + 8u);
    const std::regex topicForm(
        "homeassistant/(sensor|binary_sensor|switch)/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/config");
    std::set<std::string> uniqueIds;
    std::map<std::string, int> components;
    for (const auto& [topic, payload] : configs) {
        EXPECT_TRUE(std::regex_match(topic, topicForm)) << topic;
        const auto j = nlohmann::json::parse(payload);
        // insert returns false in second for an id already in the set, so a duplicate unique_id
        // fails here.
        EXPECT_TRUE(uniqueIds.insert(j.at("unique_id").get<std::string>()).second) << payload;
        EXPECT_EQ(j.at("device").at("identifiers"), nlohmann::json::array({"sarnel_plant_2fline_201"}));
        EXPECT_EQ(j.at("device").at("name"), "line 1");
        EXPECT_EQ(j.at("availability_mode"), "all");
        EXPECT_EQ(j.at("availability")[0].at("topic"), "plant/line 1/availability");
        EXPECT_EQ(j.at("availability")[1].at("topic"), "plant/_bridge/pc1/state");
        // "homeassistant/" has 14 characters, so the component runs from index 14 to the next
        // slash, for example "switch".
        const std::string component = topic.substr(14, topic.find('/', 14) - 14);
        ++components[component];
        EXPECT_TRUE(j.contains("state_topic")) << payload;
        if (component == "switch") {
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(j.at("command_topic").get<std::string>().rfind("plant/line 1/set/outputs/", 0), 0u);
        }
    }
    EXPECT_EQ(components["sensor"], 3);
    EXPECT_EQ(components["binary_sensor"], 17);
    EXPECT_EQ(components["switch"], 8);
    // Relies on the x position being the first config in the list, as does plain[0] below.
    const auto x = nlohmann::json::parse(configs[0].second);
    EXPECT_EQ(x.at("state_topic"), "plant/line 1/positions");
    EXPECT_EQ(x.at("value_template"), "{{ value_json.x_mm }}");
    EXPECT_EQ(x.at("unit_of_measurement"), "mm");

    // Without commands the outputs are binary sensors; without a resolution the positions are counts.
    s.allow_commands = false;
    const auto plain = discovery_configs(s, "line 1", topics, std::nullopt);
    for (const auto& [topic, payload] : plain) {
        EXPECT_EQ(topic.find("/switch/"), std::string::npos) << topic;
        EXPECT_EQ(payload.find("command_topic"), std::string::npos) << payload;
    }
    const auto counts = nlohmann::json::parse(plain[0].second);
    EXPECT_EQ(counts.at("value_template"), "{{ value_json.x }}");
    EXPECT_FALSE(counts.contains("unit_of_measurement"));
}
