// The RS485 command table: one row per card command, run by the one exchange.
#include "rs485_command_table.h"

#include <cstring>
#include <iterator>

#include "le_bytes.h"
#include "rs485_exchange.h"
#include "sarnel.h"

namespace sarnel {

namespace {

std::uint8_t Low(int value) {
    return static_cast<std::uint8_t>(value);
}

int Pack_None(const CommandArgs&, std::uint8_t*) {
    return 0;
}

int Pack_A(const CommandArgs& args, std::uint8_t* p) {
    p[0] = Low(args.a);
    return 1;
}

int Pack_A_B(const CommandArgs& args, std::uint8_t* p) {
    p[0] = Low(args.a);
    p[1] = Low(args.b);
    return 2;
}

int Pack_A_B_C(const CommandArgs& args, std::uint8_t* p) {
    p[0] = Low(args.a);
    p[1] = Low(args.b);
    p[2] = Low(args.c);
    return 3;
}

// Axis, then the count little-endian.
int Pack_Axis_Count(const CommandArgs& args, std::uint8_t* p) {
    p[0] = Low(args.a);
    Put_I32(p + 1, args.b);
    return 5;
}

// The debounce time: the low 16 bits, high byte first.
int Pack_Big_Endian_16(const CommandArgs& args, std::uint8_t* p) {
    p[0] = Low(args.a >> 8);
    p[1] = Low(args.a);
    return 2;
}

int Pack_Levels(const CommandArgs& args, std::uint8_t* p) {
    if (args.bytes == nullptr) {
        return -1;
    }
    std::memcpy(p, args.bytes, 5);
    return 5;
}

void Decode_Three_Counts(const std::uint8_t* payload, const CommandOutputs& o) {
    auto* counts = static_cast<std::int32_t*>(o.out[0]);
    for (int axis = 0; axis < 3; ++axis) {
        counts[axis] = Get_I32(payload + 4 * axis);
    }
}

void Decode_Word(const std::uint8_t* payload, const CommandOutputs& o) {
    *static_cast<std::uint32_t*>(o.out[0]) = Get_U32(payload);
}

void Decode_Byte(const std::uint8_t* payload, const CommandOutputs& o) {
    *static_cast<std::uint8_t*>(o.out[0]) = payload[0];
}

void Decode_Pattern(const std::uint8_t* payload, const CommandOutputs& o) {
    *static_cast<std::uint16_t*>(o.out[0]) = Get_U16(payload);
}

void Decode_Levels(const std::uint8_t* payload, const CommandOutputs& o) {
    std::memcpy(o.out[0], payload, 5);
}

// Status word, input pattern, output pattern; the light levels land at buffer offsets 7 to 11,
// mirroring the payload, and buffer bytes 0 to 6 stay as they were.
void Decode_Multi(const std::uint8_t* payload, const CommandOutputs& o) {
    *static_cast<std::uint32_t*>(o.out[0]) = Get_U32(payload);
    *static_cast<std::uint16_t*>(o.out[1]) = Get_U16(payload + 4);
    *static_cast<std::uint8_t*>(o.out[2]) = payload[6];
    std::memcpy(static_cast<std::uint8_t*>(o.out[3]) + 7, payload + 7, 5);
}

// In the order of enum Command.
constexpr CommandRow kRows[] = {
    {0xA0, Pack_None, 0, false, Decode_Three_Counts, 1},  // Get_Encoder
    {0xA1, Pack_Axis_Count, 1, true, nullptr, 0},         // Set_Encoder
    {0xA2, Pack_A, 2, true, nullptr, 0},                  // Search_Axis_Ref
    {0xA3, Pack_A_B_C, 3, false, nullptr, 0},             // Set_EZ_Logic
    {0xB0, Pack_None, 4, false, Decode_Word, 1},          // Read_Latch_Status
    {0xB1, Pack_None, 5, false, nullptr, 0},              // Reset_Latch_Flag
    {0xB2, Pack_None, 6, false, Decode_Three_Counts, 1},  // Get_Latch_Value
    {0xB3, Pack_A, 7, false, nullptr, 0},                 // Set_Triger_Logic
    {0xB4, Pack_Big_Endian_16, 8, false, nullptr, 0},     // Set_Triger_Time
    {0xB5, Pack_A, 9, false, nullptr, 0},                 // Set_Led
    {0xB6, Pack_A, 21, false, nullptr, 0},                // Set_Triger_Mode
    {0xB7, Pack_None, 22, false, Decode_Three_Counts, 1}, // Get_Latch_Value_Ext
    {0xC0, Pack_A_B, 10, false, nullptr, 0},              // Write_OutBit
    {0xC1, Pack_A, 11, false, nullptr, 0},                // Write_OutPort
    {0xC2, Pack_None, 12, false, Decode_Byte, 1},         // Read_OutPort
    {0xC3, Pack_None, 13, false, Decode_Pattern, 1},      // Read_InPort
    {0xD0, Pack_Levels, 14, false, nullptr, 0},           // Set_Light
    {0xD1, Pack_None, 15, false, Decode_Levels, 1},       // Read_Light
    {0xE0, Pack_None, 16, false, Decode_Multi, 4},        // Read_Multi
    {0xF0, Pack_None, 17, false, nullptr, 0},             // Init_Card
    {0xF1, Pack_A, 18, false, nullptr, 0},                // Set_Baud
};
static_assert(std::size(kRows) == static_cast<std::size_t>(Command::kCount));

} // namespace

const CommandRow& Row_For(Command command) {
    return kRows[static_cast<std::size_t>(command)];
}

const CommandRow* Row_For_Code(std::uint8_t code) {
    for (const auto& row : kRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

int Run_Command(Command command, const CommandArgs& args, const CommandOutputs& outputs) {
    const CommandRow& row = Row_For(command);
    // A missing buffer is refused before anything is sent: nothing awaited, nothing written.
    for (int i = 0; i < row.outputs; ++i) {
        if (outputs.out[i] == nullptr) {
            return SARNEL_RS485_NOT_SENT;
        }
    }
    std::uint8_t params[kMaxParams] = {};
    const int count = row.pack(args, params);
    if (count < 0) {
        return SARNEL_RS485_NOT_SENT;
    }
    return Exchange(row, params, static_cast<std::size_t>(count), outputs);
}

} // namespace sarnel
