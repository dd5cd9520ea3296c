// The RS485 command set as one table: command, code, parameter packing, slot bit, refusal, decoder.
#pragma once

#include <cstdint>

#include "rs485_frame.h"

namespace sarnel {
struct Rs485Link;
}

namespace sarnel {

// A command's arguments as its exported function received them.
struct CommandArgs {
    int a = 0;
    int b = 0;
    int c = 0;
    const std::uint8_t* bytes = nullptr; // the five light levels of RS485_Set_Light
};

// The caller's output pointers, in the order of the exported function's parameters.
struct CommandOutputs {
    void* out[4] = {};
};

// Packs the arguments into the parameter bytes; returns their count, or -1 when an input is missing.
using PackFn = int (*)(const CommandArgs& args, std::uint8_t params[kMaxParams]);
// Copies a slot's payload store into the caller's outputs.
using DecodeFn = void (*)(const std::uint8_t payload[kPayloadSize], const CommandOutputs& outputs);

enum class Command : std::uint8_t {
    kGetEncoder,
    kSetEncoder,
    kSearchAxisRef,
    kSetEzLogic,
    kReadLatchStatus,
    kResetLatchFlag,
    kGetLatchValue,
    kSetTrigerLogic,
    kSetTrigerTime,
    kSetLed,
    kSetTrigerMode,
    kGetLatchValueExt,
    kWriteOutBit,
    kWriteOutPort,
    kReadOutPort,
    kReadInPort,
    kSetLight,
    kReadLight,
    kReadMulti,
    kInitCard,
    kSetBaud,
    kCount,
};

struct CommandRow {
    Command command; // the command this row is, checked against its place in the table
    std::uint8_t code;
    PackFn pack;
    std::uint8_t slotBit;
    bool refusal;         // a 0xFE notice ends this command with SARNEL_RS485_REFUSED
    DecodeFn decode;      // null: the reply carries nothing read, and the slot has no store
    std::uint8_t outputs; // number of output pointers the decoder writes
};

const CommandRow& Row_For(Command command);

// The row whose reply code is `code`, or null for a code no command waits for.
const CommandRow* Row_For_Code(std::uint8_t code);

// Packs, runs the exchange and decodes: the command's SARNEL_RS485_ result; NOT_SENT without
// sending when an output the row decodes into, or an input it packs, is missing.
int Run_Command(Rs485Link& link, Command command, const CommandArgs& args, const CommandOutputs& outputs);

} // namespace sarnel
