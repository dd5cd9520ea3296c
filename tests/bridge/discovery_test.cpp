// Home Assistant discovery configs: ids in Home Assistant's own form, one device per card behind
// the bridge's device, the entities' ids and topics, collisions refused, the sweep's topics.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "discovery.h"
#include "ha_id.h"

using namespace sarnel_mqtt;

TEST(Discovery, IdsTakeHomeAssistantsFormAndTheEarlierFormStaysFindable) {
    const struct {
        // Two names are split into adjacent literals because a hex escape takes in as many hex
        // digits as follow: without the split, the e or b after it would become part of the
        // escape.
        const char* name;
        const char* id;
    } cases[] = {
        {"line1", "line1"},
        {"line_2", "line_2"},
        {"Line 3", "line_3"},
        {"  a -- b  ", "a_b"},
        {"a__b", "a_b"},
        {"_x_", "x"},
        {"M\xc3\xbcller", "muller"},
        {"\xc3\x86gir", "aegir"},
        {"Stra\xc3\x9f"
         "e",
         "strasse"},
        {"\xe2\x82\xac 5", "5"},
        {"\xe2\x82\xac", ""},
        {"a\xc3\x97"
         "b",
         "a_b"},
    };
    for (const auto& c : cases) {
        // Letters are lowered and accents folded, a run of other characters becomes one
        // underscore, and none stays at either end: "  a -- b  " gives a_b. A name with no letter
        // or digit ends up empty, which discovery_collision() refuses.
        EXPECT_EQ(ha_id(c.name), c.id) << c.name;
    }
    EXPECT_EQ(escaped_id("sarnel/line 1"), "sarnel_2fline_201");
}

class DiscoveryConfigs : public ::testing::Test {
protected:
    DiscoverySettings s;
    const Topics topics{"plant", "Line 1"};
    DiscoveryConfigs() {
        s.topic_prefix = "plant";
        s.bridge_id = "pc1";
        s.bridge_state = "plant/_bridge/pc1/state";
        s.allow_commands = true;
        s.version = "1.1.0";
    }
    std::map<std::string, nlohmann::json> ByObject(const DiscoveryCard& card) const {
        std::map<std::string, nlohmann::json> out;
        for (const auto& [topic, payload] : discovery_configs(s, card, topics)) {
            // For homeassistant/sensor/plant_pc1/line_1_x/config, end is the slash before config
            // and start the character after the slash before that, which leaves line_1_x.
            const std::size_t end = topic.rfind('/');
            const std::size_t start = topic.rfind('/', end - 1) + 1;
            auto j = nlohmann::json::parse(payload);
            j["topic"] = topic;
            // Two configs with the same object id would leave one entry, so the counts in the
            // tests also show that the ids differ.
            out[topic.substr(start, end - start)] = j;
        }
        return out;
    }
};

TEST_F(DiscoveryConfigs, EveryEntityIsOfTheCardsDeviceBehindTheBridge) {
    const auto configs = ByObject(DiscoveryCard{"Line 1", 5, true, "ARM 1.10, FPGA 2.1"});
    const std::regex topicForm("homeassistant/(sensor|binary_sensor|switch|number|button|event)/plant_pc1/"
                               "line_1_[a-z0-9_]+/config");
    std::map<std::string, int> components;
    std::set<std::string> uniqueIds;
    for (const auto& [object, j] : configs) {
        // A named string, because the match results hold iterators into it and m[1] is read
        // further down.
        const std::string topic = j["topic"];
        std::smatch m;
        ASSERT_TRUE(std::regex_match(topic, m, topicForm)) << topic;
        ++components[m[1]];
        EXPECT_TRUE(uniqueIds.insert(j.at("unique_id").get<std::string>()).second);
        EXPECT_EQ(j.at("unique_id"), "plant_" + object);
        // The component is part of the entity id but not of the unique id: the object line_1_x has
        // plant_line_1_x and sensor.line_1_x.
        EXPECT_EQ(j.at("default_entity_id"), m[1].str() + "." + object);
        EXPECT_FALSE(j.contains("object_id"));
        const auto& device = j.at("device");
        EXPECT_EQ(device.at("identifiers"), nlohmann::json::array({"plant_line_1"}));
        EXPECT_EQ(device.at("name"), "Line 1");
        EXPECT_EQ(device.at("manufacturer"), "Sarnel");
        EXPECT_EQ(device.at("sw_version"), "ARM 1.10, FPGA 2.1");
        EXPECT_EQ(device.at("via_device"), bridge_device_id(s));
        EXPECT_FALSE(device.contains("configuration_url"));
    }
    // 50 entities in all, 24 of them binary sensors. An entity added to the discovery changes this
    // map and the total in the test without commands.
    EXPECT_EQ(components, (std::map<std::string, int>{{"binary_sensor", 1 + 6 + 1 + 16},
                                                      {"button", 6},
                                                      {"event", 1},
                                                      {"number", 5},
                                                      {"sensor", 6},
                                                      {"switch", 8}}));
    EXPECT_EQ(configs.at("line_1_x").at("unit_of_measurement"), "mm");
    EXPECT_EQ(configs.at("line_1_probe_latch").at("event_types"), nlohmann::json::array({"latched"}));
    // The card's connectivity says whether it answers, so it is unavailable only with the bridge.
    const auto& link = configs.at("line_1_connectivity");
    EXPECT_EQ(link.at("device_class"), "connectivity");
    EXPECT_EQ(link.at("availability"), nlohmann::json::parse(R"([{"topic":"plant/_bridge/pc1/state"}])"));
    EXPECT_EQ(configs.at("line_1_x").at("availability").size(), 2u);
}

TEST_F(DiscoveryConfigs, WithoutCommandsNothingTakesACommandAndOptionsShow) {
    s.allow_commands = false;
    s.legacy_ids = true;
    s.manufacturer = "ACME";
    s.configuration_url = "http://plc.local/";
    const auto configs = ByObject(DiscoveryCard{"Line 1", std::nullopt, false, ""});
    // 44 instead of 50: the six buttons go, while the five lights and eight outputs stay as
    // read-only sensors and binary sensors, as the two topics at the end show.
    EXPECT_EQ(configs.size(), 6u + 1u + 24u + 5u + 8u);
    for (const auto& [object, j] : configs) {
        EXPECT_FALSE(j.contains("command_topic")) << object;
        // The setting for legacy ids swaps the key: object_id takes the place of
        // default_entity_id, and the two never appear together here.
        EXPECT_EQ(j.at("object_id"), object);
        EXPECT_FALSE(j.contains("default_entity_id"));
        EXPECT_FALSE(j.at("device").contains("sw_version")) << "no firmware read yet";
        EXPECT_EQ(j.at("device").at("manufacturer"), "ACME");
        EXPECT_EQ(j.at("device").at("configuration_url"), "http://plc.local/");
        EXPECT_FALSE(j.contains("unit_of_measurement")) << "counts without a resolution";
    }
    EXPECT_EQ(configs.at("line_1_output_3").at("topic"),
              "homeassistant/binary_sensor/plant_pc1/line_1_output_3/config");
    EXPECT_EQ(configs.at("line_1_light_2").at("topic"),
              "homeassistant/sensor/plant_pc1/line_1_light_2/config");
}

TEST_F(DiscoveryConfigs, ACancelButtonOnlyWhereTheLinkHasOne) {
    EXPECT_TRUE(ByObject(DiscoveryCard{"Line 1", std::nullopt, true, ""}).count("line_1_cancel_search"));
    EXPECT_FALSE(ByObject(DiscoveryCard{"Line 1", std::nullopt, false, ""}).count("line_1_cancel_search"));
}

TEST_F(DiscoveryConfigs, CardsWhoseIdsMeetAreRefusedByName) {
    const struct {
        // A row needs at least two names, because a message below reads names[1].
        std::vector<std::string> names;
        const char* says; // empty: no collision
    } cases[] = {
        {{"line1", "line2"}, ""},
        {{"Line 1", "line_1"}, "cards Line 1 and line_1 both"},
        {{"a", "A"}, "cards a and A both"},
        {{"a", "a_latched"}, "cards a and a_latched both give the Home Assistant id"}, // a + latched_x
        {{"ok", "\xe2\x82\xac"}, "no letter or digit"},
    };
    for (const auto& c : cases) {
        std::vector<DiscoveryCard> cards;
        for (const auto& n : c.names) {
            cards.push_back(DiscoveryCard{n, std::nullopt, true, ""});
        }
        // The ids of the entities are compared and not just those of the cards: latched_x of card
        // a and x of card a_latched both give a_latched_x.
        const std::string why = discovery_collision(s, cards);
        if (*c.says == 0) {
            EXPECT_EQ(why, "") << c.names[1];
        } else {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        }
    }
}

TEST_F(DiscoveryConfigs, TheSweepLooksUnderTheBridgesNodeAndEachCardsEarlierOne) {
    EXPECT_EQ(discovery_sweep_topics(s, {"Line 1"}),
              (std::vector<std::string>{"homeassistant/+/plant_pc1/+/config",
                                        "homeassistant/+/plant_2fLine_201/+/config"}));
    // The card's base is read back from its availability topic, up to and including the last
    // slash. A topic under another prefix, or a payload that is not JSON, gives an empty base.
    EXPECT_EQ(config_card_base(s, R"({"availability":[{"topic":"plant/old card/availability"}]})"),
              "plant/old card/");
    EXPECT_EQ(config_card_base(s, R"({"availability":[{"topic":"other/x/availability"}]})"), "");
    EXPECT_EQ(config_card_base(s, "not json"), "");
}
