// The JSON payloads, byte for byte: key order, status bits by name, the cut error payload.
#include <gtest/gtest.h>

#include "payloads.h"
#include "sarnel.h"
#include "topics.h"

using namespace sarnel_mqtt;

// Compares the text of the payload builders and the topic names with full literals, so a changed
// key order, number format or missing key fails a test. The builders take plain values and return
// strings, which lets the tests run without a broker or a card. Positions and latch events share
// one rule: without a resolution they carry counts only, and with one the millimetre keys and the
// unit are appended at the end.
TEST(Payloads, PositionsStatusPortsFirmware) {
    EXPECT_EQ(positions_json(1700000000.25, {1, -2, 2147483647}),
              R"({"t":1700000000.25,"x":1,"y":-2,"z":2147483647})");
    EXPECT_EQ(status_json(0),
              R"({"word":0,"latched":[false,false,false],"probe":false,"searching":[false,false,false],)"
              R"("found":[false,false,false]})");
    // 21015 is 0x5217: 0x1017 for the three latches, the probe and FOUND_X, plus 0x0200 for
    // SEARCHING_Y and 0x4000 for FOUND_Z.
    EXPECT_EQ(status_json(SARNEL_STATUS_LATCHED_ALL | SARNEL_STATUS_PROBE | SARNEL_STATUS_SEARCHING_Y |
                          SARNEL_STATUS_FOUND_X | SARNEL_STATUS_FOUND_Z),
              R"({"word":21015,"latched":[true,true,true],"probe":true,"searching":[false,true,false],)"
              R"("found":[true,false,true]})");
    // A bit without a name still shows in "word" but sets no flag. The word must print as
    // unsigned: 2147483648 + 4 = 2147483652, which a signed 32-bit value would show as negative.
    EXPECT_EQ(
        status_json(SARNEL_STATUS_LATCHED_Z | 0x80000000u),
        R"({"word":2147483652,"latched":[false,false,true],"probe":false,"searching":[false,false,false],)"
        R"("found":[false,false,false]})");
    EXPECT_EQ(port_json(65535), R"({"port":65535})");
    // 0x1A is 1.10, not "1.:" as ASCII arithmetic would have it.
    EXPECT_EQ(firmware_json(0x1A, 0x05), R"({"arm":26,"fpga":5,"text":"ARM 1.10, FPGA 0.5"})");
}

TEST(Payloads, MillimetresWithTheResolutionAndTheSampleTime) {
    // The resolution counts in steps of 0.0001 mm, so 12345 counts at 5 give 12345 * 5 / 10000 =
    // 6.1725 mm. A zero count still prints as the decimal 0.0.
    EXPECT_EQ(positions_json(1.5, {12345, -1, 0}, 5),
              R"({"t":1.5,"x":12345,"y":-1,"z":0,"x_mm":6.1725,"y_mm":-0.0005,"z_mm":0.0,"unit":"mm"})");
    // The product is exact for every count: no float rounding before the scaling.
    EXPECT_EQ(positions_json(0, {2147483647, -2147483647 - 1, 1}, 50),
              R"({"t":0.0,"x":2147483647,"y":-2147483648,"z":1,"x_mm":10737418.235,"y_mm":-10737418.24,)"
              R"("z_mm":0.005,"unit":"mm"})");
    // Unix seconds to the microsecond from the card API's nanoseconds.
    EXPECT_EQ(unix_seconds(1700000000123456789LL), 1700000000.123456);
    // The last 999 ns are cut off, not rounded up: 250000999 ns becomes 250000 microseconds,
    // printed as .25.
    EXPECT_EQ(positions_json(unix_seconds(1700000000250000999LL), {1, 2, 3}),
              R"({"t":1700000000.25,"x":1,"y":2,"z":3})");
    EXPECT_STREQ(bit_payload(true), "ON");
    EXPECT_STREQ(bit_payload(false), "OFF");
}

TEST(Payloads, LatchEvent) {
    LatchEvent e;
    e.seq = 7;
    e.t = 1700000000.5;
    e.counts = {10, 20, -30};
    e.extra = {1, 2, 3};
    EXPECT_EQ(latch_json(e), R"({"t":1700000000.5,"x":10,"y":20,"z":-30,"extra":[1,2,3],"seq":7})");
    // At 10 a count is 0.001 mm, so -30 gives -0.03. The extra values stay as they are and get no
    // millimetre keys.
    EXPECT_EQ(latch_json(e, 10),
              R"({"t":1700000000.5,"x":10,"y":20,"z":-30,"extra":[1,2,3],"seq":7,"x_mm":0.01,"y_mm":0.02,)"
              R"("z_mm":-0.03,"unit":"mm"})");
}

TEST(Payloads, ErrorsCutThePayloadAndStayValidText) {
    EXPECT_EQ(command_error_json("sarnel/a/set/lights", "[1]", "bad"),
              R"({"topic":"sarnel/a/set/lights","payload":"[1]","reason":"bad"})");
    const std::string cut = command_error_json("t", std::string(100, 'a'), "r");
    // The closing quote in the searched text pins the cut at exactly 64 characters; a 65th 'a'
    // would make the search fail.
    EXPECT_NE(cut.find("\"payload\":\"" + std::string(64, 'a') + "\""), std::string::npos) << cut;
    // Bytes that are not UTF-8, and quotes, still give valid JSON.
    const std::string odd = command_error_json("t", "\"\xff\x01", "r");
    EXPECT_EQ(odd, "{\"topic\":\"t\",\"payload\":\"\\\"\xef\xbf\xbd\\u0001\",\"reason\":\"r\"}");
    EXPECT_EQ(
        dropped_error_json(3, 5, 7),
        R"({"reason":"latch queue full: the oldest events were dropped","dropped":3,"first_seq":5,"last_seq":7})");
}

TEST(Topics, NamesAndCommandTopics) {
    const Topics t("plant/hall3", "c1");
    EXPECT_EQ(t.state, "plant/hall3/c1/state");
    EXPECT_EQ(t.positions, "plant/hall3/c1/positions");
    EXPECT_EQ(t.latch, "plant/hall3/c1/latch");
    EXPECT_EQ(t.error, "plant/hall3/c1/error");
    EXPECT_EQ(t.availability, "plant/hall3/c1/availability");
    EXPECT_EQ(t.retained[slot_of(Retained::kState)], t.state);
    // Slots take the one-based numbers used in the topics, so input_slot(1) leads to inputs/1. The
    // outputs close the table, with output 8 as its last element.
    EXPECT_EQ(t.retained[input_slot(1)], "plant/hall3/c1/inputs/1");
    EXPECT_EQ(t.retained[input_slot(16)], "plant/hall3/c1/inputs/16");
    EXPECT_EQ(t.retained[output_slot(1)], "plant/hall3/c1/outputs/1");
    EXPECT_EQ(t.retained[output_slot(8)], "plant/hall3/c1/outputs/8");
    EXPECT_EQ(t.retained.back(), "plant/hall3/c1/outputs/8");
    EXPECT_EQ(bridge_state_topic("plant/hall3", "pc1"), "plant/hall3/_bridge/pc1/state");
    EXPECT_EQ(t.commands, "plant/hall3/c1/set/#");
    EXPECT_EQ(t.command_of("plant/hall3/c1/set/outputs/3"), "outputs/3");
    // An empty command name and a topic of another card both give "", so the caller cannot tell
    // the two apart.
    EXPECT_EQ(t.command_of("plant/hall3/c1/set/"), "");
    EXPECT_EQ(t.command_of("plant/hall3/c2/set/lights"), "");
}
