// What each link has: sarnel_has, the command's name, and its function agree for every command.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "tests/driver/card/card_fixture.h"
#include "tests/support/rs485_cardsim.h"

using namespace sarnel_test;

namespace {

// One row per command: whether each link has it, and a call of its function with good arguments.
struct Capability {
    // Must equal the row's own index in the table, which the first test checks.
    sarnel_command command;
    // The expected answer for each link, written by hand here so that sarnel_has and the function
    // are both checked against something outside the driver.
    bool udp;
    bool rs485;
    // A plain function pointer, so the lambdas in the table can't capture: each keeps its
    // arguments and output buffers local and passes on only the result code.
    int (*call)(sarnel_card*);
};

// Rows stand in the order of the enum and run in that order on one open card. A new command needs
// its row at the matching position, or the first test fails.
const Capability kCapabilities[] = {
    {SARNEL_CMD_READ_POSITIONS, true, true,
     [](sarnel_card* c) {
         std::int32_t counts[3];
         return sarnel_read_positions(c, counts);
     }},
    {SARNEL_CMD_PRESET, true, true, [](sarnel_card* c) { return sarnel_preset(c, SARNEL_AXIS_Z, -7); }},
    {SARNEL_CMD_READ_LATCH, true, true,
     [](sarnel_card* c) {
         std::int32_t values[6];
         return sarnel_read_latch(c, values);
     }},
    {SARNEL_CMD_READ_STATUS, true, true,
     [](sarnel_card* c) {
         std::uint32_t status = 0;
         return sarnel_read_status(c, &status);
     }},
    {SARNEL_CMD_RESET_LATCH, true, true, [](sarnel_card* c) { return sarnel_reset_latch(c); }},
    {SARNEL_CMD_SEARCH, true, true, [](sarnel_card* c) { return sarnel_search(c, SARNEL_AXIS_X); }},
    {SARNEL_CMD_CANCEL_SEARCH, true, false,
     [](sarnel_card* c) { return sarnel_cancel_search(c, SARNEL_AXIS_X); }},
    {SARNEL_CMD_READ_INPUTS, true, true,
     [](sarnel_card* c) {
         std::uint16_t bits = 0;
         return sarnel_read_inputs(c, &bits);
     }},
    {SARNEL_CMD_READ_OUTPUTS, true, true,
     [](sarnel_card* c) {
         std::uint8_t bits = 0;
         return sarnel_read_outputs(c, &bits);
     }},
    {SARNEL_CMD_WRITE_OUTPUT, true, true, [](sarnel_card* c) { return sarnel_write_output(c, 2, 1); }},
    {SARNEL_CMD_WRITE_OUTPUTS, true, true, [](sarnel_card* c) { return sarnel_write_outputs(c, 0x81); }},
    {SARNEL_CMD_READ_LIGHTS, true, true,
     [](sarnel_card* c) {
         std::uint8_t levels[5];
         return sarnel_read_lights(c, levels);
     }},
    {SARNEL_CMD_SET_LIGHTS, true, true,
     [](sarnel_card* c) {
         const std::uint8_t levels[5] = {1, 2, 3, 4, 5};
         return sarnel_set_lights(c, levels);
     }},
    {SARNEL_CMD_SET_PROBE_LOGIC, true, true, [](sarnel_card* c) { return sarnel_set_probe_logic(c, 1); }},
    {SARNEL_CMD_SET_DEBOUNCE, true, true, [](sarnel_card* c) { return sarnel_set_debounce(c, 20); }},
    {SARNEL_CMD_SET_TRIGGER_MODE, true, true, [](sarnel_card* c) { return sarnel_set_trigger_mode(c, 2); }},
    {SARNEL_CMD_SET_LED, true, true, [](sarnel_card* c) { return sarnel_set_led(c, 1); }},
    {SARNEL_CMD_SET_EZ_LOGIC, true, false,
     [](sarnel_card* c) { return sarnel_set_ez_logic(c, SARNEL_AXIS_Y, 1); }},
    {SARNEL_CMD_SET_EZ_SETTINGS, false, true,
     [](sarnel_card* c) { return sarnel_set_ez_settings(c, SARNEL_AXIS_Y, 1, 0); }},
    {SARNEL_CMD_READ_FIRMWARE, true, false,
     [](sarnel_card* c) {
         std::uint8_t arm = 0;
         std::uint8_t fpga = 0;
         return sarnel_read_firmware(c, &arm, &fpga);
     }},
    {SARNEL_CMD_SET_NETWORK, true, false,
     [](sarnel_card* c) {
         // Address and gateway share the first two bytes, 10 and 1, which the mask covers, so they
         // lie in one subnet. The rows after this one still use the same open card and expect its
         // usual results.
         const std::uint8_t ip[4] = {10, 1, 2, 3};
         const std::uint8_t mask[4] = {255, 255, 0, 0};
         const std::uint8_t gateway[4] = {10, 1, 0, 1};
         return sarnel_set_network(c, ip, mask, gateway);
     }},
    {SARNEL_CMD_RESET_CARD, true, false, [](sarnel_card* c) { return sarnel_reset_card(c); }},
    {SARNEL_CMD_INIT, true, true, [](sarnel_card* c) { return sarnel_init(c); }},
    {SARNEL_CMD_SET_BAUD_CODE, false, true, [](sarnel_card* c) { return sarnel_set_baud_code(c, 4); }},
    {SARNEL_CMD_READ_MULTI, false, true,
     [](sarnel_card* c) {
         std::uint32_t status = 0;
         std::uint16_t inputs = 0;
         std::uint8_t outputs = 0;
         // The last output is passed as null, and the call must still succeed over RS485.
         return sarnel_read_multi(c, &status, &inputs, &outputs, nullptr);
     }},
};

// A received frame has sent at 0 and adds nothing, so the total counts requests alone.
void CountSent(void* user, const sarnel_card*, const sarnel_frame* frame) {
    *static_cast<int*>(user) += frame->sent;
}

// Every command over `card`'s link: has it and its function works and sends, or has it not and
// its function refuses with nothing sent.
void CheckEveryCommand(sarnel_card* card, bool udp) {
    // The trace keeps this local's address and is not unset here, so the card must run no more
    // commands once this function returns. Both callers make it their last step.
    int sent = 0;
    ASSERT_EQ(sarnel_set_trace(card, CountSent, &sent), SARNEL_OK);
    for (const Capability& row : kCapabilities) {
        const bool has = udp ? row.udp : row.rs485;
        const std::string name = sarnel_command_name(row.command);
        EXPECT_EQ(sarnel_has(card, row.command), has ? 1 : 0) << name;
        // Cleared for each row, or a refused command would inherit the requests of the one before:
        // over RS485, cancel search comes right after a search that did send.
        sent = 0;
        const int result = row.call(card);
        if (has) {
            EXPECT_EQ(result, SARNEL_OK) << name << ": " << sarnel_strerror(result);
            // Only a lower bound, since a command may take more than one request.
            EXPECT_GT(sent, 0) << name;
        } else {
            EXPECT_EQ(result, SARNEL_E_UNSUPPORTED) << name;
            // Shows that the refusal came before anything reached the link, not as an answer from
            // the card.
            EXPECT_EQ(sent, 0) << name;
        }
    }
    // The values just past the last command and just before the first must give a plain 0, not an
    // error code.
    EXPECT_EQ(sarnel_has(card, SARNEL_CMD_COUNT), 0);
    EXPECT_EQ(sarnel_has(card, static_cast<sarnel_command>(-1)), 0);
}

TEST(CardCapabilities, TheTableHoldsEveryCommandInOrderWithItsOwnName) {
    // Stops the test on a missing or surplus row. Together with the index check below, it proves
    // that each command has exactly one row.
    ASSERT_EQ(std::size(kCapabilities), static_cast<std::size_t>(SARNEL_CMD_COUNT));
    std::set<std::string> names;
    for (std::size_t i = 0; i < std::size(kCapabilities); ++i) {
        EXPECT_EQ(kCapabilities[i].command, static_cast<sarnel_command>(i));
        const std::string name = sarnel_command_name(kCapabilities[i].command);
        EXPECT_FALSE(name.empty()) << i;
        // insert reports false for a name already in the set, so two commands sharing a name fail
        // here.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_STREQ(sarnel_command_name(SARNEL_CMD_COUNT), "");
    EXPECT_STREQ(sarnel_command_name(static_cast<sarnel_command>(-1)), "");
    // Both links have init, so the 0 can only come from the null card.
    EXPECT_EQ(sarnel_has(nullptr, SARNEL_CMD_INIT), 0);
}

TEST(CardCapabilities, EveryCommandOverUdp) {
    UdpCardsim sim("127.0.97.2");
    ASSERT_TRUE(sim.Listening());
    int result = 0;
    // The timeout is 500 ms. The card is declared after the simulator and so is closed first,
    // while the simulator still runs.
    const CardHandle card = OpenCard(sim.Uri(), result, 500);
    ASSERT_EQ(result, SARNEL_OK);
    // Picks the udp column, where three rows expect a refusal: EZ settings, baud code and read
    // multi.
    CheckEveryCommand(card.get(), true);
}

TEST(CardCapabilities, EveryCommandOverRs485) {
    Rs485Cardsim sim;
    ASSERT_FALSE(sim.Link().empty());
    int result = 0;
    const CardHandle card = OpenCard("rs485:" + sim.Link(), result, 500);
    ASSERT_EQ(result, SARNEL_OK);
    // Picks the rs485 column, where five rows expect a refusal, from cancel search to reset card.
    CheckEveryCommand(card.get(), false);
}

} // namespace
