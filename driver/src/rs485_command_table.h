// The RS485 command set as one table: code, parameter packing, slot bit, refusal, decoder.
#pragma once

#include <cstdint>

#include "rs485_frame.h"

namespace sarnel {

// A command's arguments as its exported function received them.
struct Command_Args {
    int a = 0;
    int b = 0;
    int c = 0;
    const std::uint8_t* bytes = nullptr; // the five light levels of RS485_Set_Light
};

// The caller's output pointers, in the order of the exported function's parameters.
struct Command_Outputs {
    void* out[4] = {};
};

// Packs the arguments into the parameter bytes; returns their count, or -1 when an input is missing.
using Pack_Fn = int (*)(const Command_Args& args, std::uint8_t params[k_max_params]);
// Copies a slot's payload store into the caller's outputs.
using Decode_Fn = void (*)(const std::uint8_t payload[k_payload_size], const Command_Outputs& outputs);

struct Command_Row {
    std::uint8_t code;
    Pack_Fn pack;
    std::uint8_t slot_bit;
    bool refusal;         // a 0xFE notice ends this command with -3
    Decode_Fn decode;     // null: the reply carries nothing read, and the slot has no store
    std::uint8_t outputs; // number of output pointers the decoder writes
};

enum class Command : std::uint8_t {
    Get_Encoder,
    Set_Encoder,
    Search_Axis_Ref,
    Set_EZ_Logic,
    Read_Latch_Status,
    Reset_Latch_Flag,
    Get_Latch_Value,
    Set_Triger_Logic,
    Set_Triger_Time,
    Set_Led,
    Set_Triger_Mode,
    Get_Latch_Value_Ext,
    Write_OutBit,
    Write_OutPort,
    Read_OutPort,
    Read_InPort,
    Set_Light,
    Read_Light,
    Read_Multi,
    Init_Card,
    Set_Baud,
    Count
};

const Command_Row& Row_For(Command command);

// The row whose reply code is `code`, or null for a code no command waits for.
const Command_Row* Row_For_Code(std::uint8_t code);

// Packs, runs the exchange and decodes: the result of the command (1, 0, -1, -2, -3).
int Run_Command(Command command, const Command_Args& args, const Command_Outputs& outputs);

} // namespace sarnel
