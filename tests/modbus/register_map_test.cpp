// The map's tables filled from a card's state: 32-bit values in both word orders, bits in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "register_map.h"
#include "sarnel.h"

using namespace sarnel_modbus;

namespace {

// Fills each of the four Modbus tables from one sample card and compares them with the expected
// registers and bits. SampleCard picks values whose halves, signs or bit positions differ, so that
// a swapped word, a lost sign or a shifted bit shows. The register tests fill their buffers with
// 0xEEEE first, which exposes a register that the fill function leaves unwritten. Both word orders
// are tried on the input registers; the other register tests use one each.
CardView SampleCard() {
    CardView c;
    c.lost = false;
    c.ok = true;
    c.counts[0] = -2;
    c.counts[1] = 0x12345678;
    // The lowest 32-bit value, written as a subtraction because its magnitude does not fit in an
    // int.
    c.counts[2] = -0x7FFFFFFF - 1;
    for (int i = 0; i < 6; ++i) {
        c.latched[i] = 100 + i;
    }
    c.status = SARNEL_STATUS_PROBE | SARNEL_STATUS_LATCHED_Y | SARNEL_STATUS_SEARCHING_Z |
               SARNEL_STATUS_FOUND_X | 0x00010000u;
    c.inputs = 0x8001;
    c.outputs = 0xA5;
    for (int i = 0; i < 5; ++i) {
        c.lights[i] = static_cast<std::uint8_t>(250 + i);
    }
    c.firmware_arm = 0x12;
    c.firmware_fpga = 0x21;
    // Above 65535, so the age needs both of its registers: 70000 is 0x00011170.
    c.age_ms = 70000;
    c.read_errors = 3;
    c.events_waiting = 2;
    c.oldest.sequence = 0x10002;
    for (int i = 0; i < 6; ++i) {
        c.oldest.values[i] = -(i + 1);
    }
    return c;
}

} // namespace

TEST(RegisterMap, InputRegistersInBothWordOrders) {
    const CardView card = SampleCard();
    for (const WordOrder order : {WordOrder::kBig, WordOrder::kLittle}) {
        std::vector<std::uint16_t> r(input_register::kCount, 0xEEEE);
        fill_input_registers(card, order, r.data());
        // Reads a pair back in the order it was written. That alone would miss an error made alike
        // in filling and reading, so registers 2 and 3 are also compared raw below.
        const auto s32 = [&](int at) { return static_cast<std::int32_t>(get_u32(&r[at], order)); };
        EXPECT_EQ(s32(0), -2);
        EXPECT_EQ(s32(2), 0x12345678);
        EXPECT_EQ(s32(4), -0x7FFFFFFF - 1);
        const bool big = order == WordOrder::kBig;
        EXPECT_EQ(r[2], big ? 0x1234 : 0x5678);
        EXPECT_EQ(r[3], big ? 0x5678 : 0x1234);
        // Six pairs fill twelve registers: the latched values take 6 to 17, the oldest event's
        // values 37 to 48.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(s32(6 + 2 * i), 100 + i);
            EXPECT_EQ(s32(37 + 2 * i), -(i + 1));
        }
        EXPECT_EQ(get_u32(&r[18], order), card.status);
        EXPECT_EQ(r[20], 0x8001);
        EXPECT_EQ(r[21], 0xA5);
        EXPECT_EQ((std::vector<std::uint16_t>(r.begin() + 22, r.begin() + 27)),
                  (std::vector<std::uint16_t>{250, 251, 252, 253, 254}));
        EXPECT_EQ(r[27], 0x12);
        EXPECT_EQ(r[28], 0x21);
        EXPECT_EQ(r[29], 1);
        EXPECT_EQ(get_u32(&r[30], order), 70000u);
        EXPECT_EQ(get_u32(&r[32], order), 3u);
        EXPECT_EQ(r[34], 2);
        EXPECT_EQ(get_u32(&r[35], order), 0x10002u);
        EXPECT_EQ(r[49], kMapVersionValue);
    }
}

// The card still holds the sample event, so the zeros must come from the waiting count alone. The
// 15 registers are the count, two for the sequence number and twelve for the six values.
TEST(RegisterMap, NoEventLeavesTheOldestAtZero) {
    CardView card = SampleCard();
    card.events_waiting = 0;
    std::vector<std::uint16_t> r(input_register::kCount, 0xEEEE);
    fill_input_registers(card, WordOrder::kBig, r.data());
    EXPECT_EQ(std::vector<std::uint16_t>(r.begin() + 34, r.begin() + 49), std::vector<std::uint16_t>(15, 0));
}

TEST(RegisterMap, DiscreteInputsAndCoils) {
    const CardView card = SampleCard();
    std::uint8_t bits[discrete_input::kCount];
    fill_discrete_inputs(card, bits);
    // Input bit 0 comes first, so 0x8001 sets the first and the sixteenth entry. Each group of
    // three runs X, Y, Z: latched Y gives 0, 1, 0.
    const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, // inputs
                                                1,                                              // probe
                                                0, 1, 0,                                        // latched
                                                0, 0, 1,                                        // searching
                                                1, 0, 0,                                        // found
                                                1};                                             // card ok
    EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + discrete_input::kCount), expected);
    std::uint8_t coils[coil::kCount];
    // 0xA5 is 1010 0101 in binary and comes out lowest bit first.
    fill_coils(card, coils);
    EXPECT_EQ(std::vector<std::uint8_t>(coils, coils + 8),
              (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}));
}

TEST(RegisterMap, HoldingRegistersShowLightsAndPresets) {
    const CardView card = SampleCard();
    const std::int32_t presets[3] = {-1, 2, 0x00030004};
    std::vector<std::uint16_t> r(holding_register::kCount, 0xEEEE);
    fill_holding_registers(card, presets, WordOrder::kLittle, r.data());
    // Five lights, then three presets with the low word first: 0x00030004 becomes 4, 3. The eight
    // registers after them read as zero.
    EXPECT_EQ(r, (std::vector<std::uint16_t>{250, 251, 252, 253, 254, 0xFFFF, 0xFFFF, 2, 0, 4, 3, 0, 0, 0, 0,
                                             0, 0, 0, 0}));
}
