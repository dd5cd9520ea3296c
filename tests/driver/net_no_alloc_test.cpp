// No command allocates: operator new (and, without sanitizers, malloc) counted over many calls.
#include <gtest/gtest.h>

#include "sarnel.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;

namespace {

void OneRound() {
    int32_t counts[3];
    int32_t latch[6];
    uint32_t status;
    uint16_t inputs;
    uint8_t outputs, arm, fpga;
    uint8_t levels[5] = {1, 2, 3, 4, 5};
    Net_Get_Encoder(counts);
    Net_Read_Latch_Status(&status);
    Net_Get_Latch_Value(latch);
    Net_Read_InPort(&inputs);
    Net_Read_OutPort(&outputs);
    Net_Firmware_Ver(&arm, &fpga);
    Net_Read_Light(levels);
    Net_Set_Light(levels);
    Net_Set_Encoder(1, 100);
    Net_Write_OutBit(2, 1);
    Net_Set_Triger_Time(20);
    Net_Set_Triger_Mode(1);
    Tolvik_Get_Encoder(0);
    Tolvik_Read_Latch_Status(0);
    Tolvik_Set_EZ_Logic(0, 1, 1);
}

} // namespace

TEST(NetNoAlloc, CommandsAllocateNothing) {
    FakeCard card("127.0.0.50");
    for (const std::uint8_t code : {0x01, 0x03, 0x07, 0x0F, 0x12, 0x13, 0x1F, 0xF0}) {
        auto reply =
            BytesFromHex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18", 32);
        reply[0] = code;
        card.Answer(code, reply);
    }
    ASSERT_EQ(Net_Init("127.0.0.50"), 1);
    OneRound(); // anything lazily set up on first use is set up now

    const std::uint64_t before = ThreadAllocations(); // the fake card's thread does not count
    for (int i = 0; i < 300; ++i) {
        OneRound();
    }
    EXPECT_EQ(ThreadAllocations() - before, 0u);
    EXPECT_EQ(Net_Close(), 0);
}
