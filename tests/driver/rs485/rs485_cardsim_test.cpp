// The RS485 commands end to end against sarnel-cardsim on its pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_card.h"
#include "sarnel.h"
#include "tests/support/rs485_cardsim.h"

namespace rs485_test {
namespace {

// NOLINTNEXTLINE(readability-identifier-naming): the fixture name is the suite name ctest lists
class Against_Cardsim : public ::testing::Test {
protected:
    // The simulator must be running before the port is opened, because its link path exists only
    // then. The function returns void because the ASSERT_ macros require it.
    void Start(const std::vector<std::string>& extra) {
        sim = std::make_unique<sarnel_test::Rs485Cardsim>(extra);
        ASSERT_FALSE(sim->Link().empty()) << "sarnel-cardsim did not say where its link is";
        ASSERT_EQ(RS485_ComOpen(sim->Link().c_str(), 115200, 8, 0), 1);
    }
    // Closes the library's end before the simulator that owns the other end goes away. The RS485
    // calls take no handle, so a port left open would carry over into the next test.
    void TearDown() override {
        RS485_ComClose();
        sim.reset();
    }
    // Empty until Start runs; a test may call Start again to get a simulator with other options.
    std::unique_ptr<sarnel_test::Rs485Cardsim> sim;
};

// The axes are kept still because the counts must read back exactly as they were set.
TEST_F(Against_Cardsim, CommandsReachTheCardModelAndReadBack) {
    Start({"--motion", "still", "--probe-period", "0"});
    EXPECT_EQ(RS485_Init_Card(), SARNEL_RS485_OK);
    EXPECT_EQ(RS485_Set_Encoder(1, 1000), SARNEL_RS485_OK);
    EXPECT_EQ(RS485_Set_Encoder(2, -1), SARNEL_RS485_OK);
    std::int32_t counts[3] = {};
    ASSERT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_OK);
    EXPECT_EQ(counts[1], 1000);
    EXPECT_EQ(counts[2], -1);

    EXPECT_EQ(RS485_Write_OutPort(0x5A), SARNEL_RS485_OK);
    std::uint8_t outputs = 0;
    ASSERT_EQ(RS485_Read_OutPort(&outputs), SARNEL_RS485_OK);
    EXPECT_EQ(outputs, 0x5A);

    // Holds LF, CR, XON and XOFF values, which a terminal not in raw mode could translate or
    // swallow.
    const std::uint8_t levels[5] = {0x0A, 0x0D, 0x11, 0x13, 0xFF};
    EXPECT_EQ(RS485_Set_Light(levels), SARNEL_RS485_OK);
    std::uint8_t readBack[5] = {};
    ASSERT_EQ(RS485_Read_Light(readBack), SARNEL_RS485_OK);
    EXPECT_EQ(HexFromBytes(Bytes(readBack, readBack + 5)), "0A 0D 11 13 FF");

    std::uint32_t status = 0;
    std::uint16_t inputs = 0;
    std::uint8_t multiOutputs = 0;
    std::uint8_t buffer[12];
    // The marker shows which bytes Read_Multi writes: offsets 7 to 11 take the levels and the
    // first seven keep CC.
    std::memset(buffer, 0xCC, sizeof buffer);
    ASSERT_EQ(RS485_Read_Multi(&status, &inputs, &multiOutputs, buffer), SARNEL_RS485_OK);
    EXPECT_EQ(multiOutputs, 0x5A);
    EXPECT_EQ(HexFromBytes(Bytes(buffer, buffer + 12)), "CC CC CC CC CC CC CC 0A 0D 11 13 FF");

    // The unary plus turns each lambda into a plain function pointer; without it the list would
    // mix closure types and not compile.
    for (int (*call)() :
         {+[] { return RS485_Reset_Latch_Flag(); }, +[] { return RS485_Set_Triger_Time(500); },
          +[] { return RS485_Set_Led(1); }, +[] { return RS485_Set_Triger_Mode(0); },
          +[] { return RS485_Set_EZ_Logic(0, 1, 0); }, +[] { return RS485_Set_Baud(2); }}) {
        EXPECT_EQ(call(), 1);
    }
}

TEST_F(Against_Cardsim, AxisOutsideTheCardIsRefused) {
    Start({"--motion", "still"});
    EXPECT_EQ(RS485_Set_Encoder(3, 0), SARNEL_RS485_REFUSED);
    EXPECT_EQ(RS485_Search_Axis_Ref(7), SARNEL_RS485_REFUSED);
    // A valid axis afterwards shows that the refusals did not upset the link.
    EXPECT_EQ(RS485_Search_Axis_Ref(0), SARNEL_RS485_OK);
}

TEST_F(Against_Cardsim, CorruptRepliesGiveMinusTwoAndDroppedOnesMinusOne) {
    Start({"--corrupt", "1"});
    std::int32_t counts[3] = {9, 9, 9};
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_CHECK_ERROR);
    EXPECT_EQ(counts[0], 9);
    RS485_ComClose();
    // Ends the first simulator before the next starts; the assignment in Start alone would create
    // the new one while the old still ran.
    sim.reset();
    Start({"--drop", "1"});
    EXPECT_EQ(RS485_Get_Encoder(counts), SARNEL_RS485_NO_REPLY);
    // Still the 9 from the start: neither kind of failure may write to the caller's array.
    EXPECT_EQ(counts[0], 9);
}

} // namespace
} // namespace rs485_test
