// Fills the map's tables from a card's state, 32-bit values in the chosen word order.
#include "register_map.h"

#include <cstring>

#include <modbus.h>

#include "sarnel_card.h"

namespace sarnel_modbus {

// Translates a card's state into the Modbus tables of registers and bits, and tells whether a read
// stays inside the health range. The fill functions read only the view and presets they are given,
// and write to buffers the caller must make large enough for the whole table. 32-bit values go
// through put_u32, which splits them over two registers; get_u32 joins such a pair again and must
// be given the same word order.
bool reads_health_only(int function, int address, int quantity) {
    // The end is exclusive and the whole read has to fit: in a range from 10 to 14, address 12
    // with quantity 2 passes (14 <= 14) and quantity 3 does not. Quantity 0 never passes.
    const auto within = [address, quantity](int first, int end) {
        return quantity >= 1 && address >= first && address + quantity <= end;
    };
    if (function == MODBUS_FC_READ_INPUT_REGISTERS)
        return within(input_register::kHealthFirst, input_register::kHealthEnd);
    if (function == MODBUS_FC_READ_DISCRETE_INPUTS)
        return within(discrete_input::kHealthFirst, discrete_input::kHealthEnd);
    return false;
}

// 0x00012345 becomes 0x0001, 0x2345 in big order and 0x2345, 0x0001 in little; the bytes within a
// register are not swapped.
void put_u32(std::uint16_t* registers, std::uint32_t value, WordOrder order) {
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value & 0xFFFFu);
    registers[0] = order == WordOrder::kBig ? high : low;
    registers[1] = order == WordOrder::kBig ? low : high;
}

std::uint32_t get_u32(const std::uint16_t* registers, WordOrder order) {
    // Widened to unsigned 32 bits first, so that the shift by 16 cannot run into the sign bit of
    // an int.
    const std::uint32_t first = registers[0];
    const std::uint32_t second = registers[1];
    return order == WordOrder::kBig ? (first << 16) | second : (second << 16) | first;
}

namespace {

// Negative values keep their two's complement bits: -2 becomes 0xFFFF, 0xFFFE in big order.
void put_i32s(std::uint16_t* registers, const std::int32_t* values, int count, WordOrder order) {
    for (int i = 0; i < count; ++i)
        put_u32(registers + 2 * i, static_cast<std::uint32_t>(values[i]), order);
}

} // namespace

void fill_input_registers(const CardView& card, WordOrder order, std::uint16_t* registers) {
    namespace r = input_register;
    // Gives 0 to registers that nothing below sets, such as the event number and values when no
    // event waits.
    std::memset(registers, 0, sizeof(std::uint16_t) * r::kCount);
    put_i32s(registers + r::kCounts, card.counts, 3, order);
    put_i32s(registers + r::kLatched, card.latched, kEventValueCount, order);
    put_u32(registers + r::kStatus, card.status, order);
    registers[r::kInputs] = card.inputs;
    registers[r::kOutputs] = card.outputs;
    for (int i = 0; i < 5; ++i)
        registers[r::kLights + i] = card.lights[i];
    registers[r::kFirmwareArm] = card.firmware_arm;
    registers[r::kFirmwareFpga] = card.firmware_fpga;
    registers[r::kCardOk] = card.ok ? 1 : 0;
    put_u32(registers + r::kDataAge, card.age_ms, order);
    put_u32(registers + r::kReadErrors, card.read_errors, order);
    registers[r::kEventsWaiting] = card.events_waiting;
    if (card.events_waiting > 0) {
        put_u32(registers + r::kEventSequence, card.oldest.sequence, order);
        put_i32s(registers + r::kEventValues, card.oldest.values, kEventValueCount, order);
    }
    registers[r::kMapVersion] = kMapVersionValue;
}

void fill_discrete_inputs(const CardView& card, std::uint8_t* bits) {
    namespace d = discrete_input;
    for (int i = 0; i < 16; ++i)
        bits[d::kInputs + i] = (card.inputs >> i) & 1u;
    // Compared with 0 rather than stored directly, since a status bit above bit 7 would be lost in
    // a byte.
    bits[d::kProbe] = (card.status & SARNEL_STATUS_PROBE) != 0;
    for (int axis = 0; axis < 3; ++axis) {
        bits[d::kLatched + axis] = (card.status & SARNEL_STATUS_LATCHED(axis)) != 0;
        bits[d::kSearching + axis] = (card.status & SARNEL_STATUS_SEARCHING(axis)) != 0;
        bits[d::kFound + axis] = (card.status & SARNEL_STATUS_FOUND(axis)) != 0;
    }
    bits[d::kCardOk] = card.ok ? 1 : 0;
}

void fill_coils(const CardView& card, std::uint8_t* bits) {
    for (int i = 0; i < coil::kCount; ++i)
        bits[coil::kOutputs + i] = (card.outputs >> i) & 1u;
}

// The presets come from the caller, not from the card's view; registers that hold neither lights
// nor presets read 0.
void fill_holding_registers(const CardView& card, const std::int32_t presets[3], WordOrder order,
                            std::uint16_t* registers) {
    namespace h = holding_register;
    std::memset(registers, 0, sizeof(std::uint16_t) * h::kCount);
    for (int i = 0; i < 5; ++i)
        registers[h::kLights + i] = card.lights[i];
    put_i32s(registers + h::kPresets, presets, 3, order);
}

} // namespace sarnel_modbus
