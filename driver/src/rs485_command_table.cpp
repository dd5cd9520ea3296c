// The RS485 command table: one row per card command, run by the one exchange.
#include "rs485_command_table.h"

#include <cstring>
#include <iterator>

#include "le_bytes.h"
#include "rs485_exchange.h"
#include "rs485_link.h"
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

// One row per command, in the order of enum Command (checked below). Slot bits follow the card's
// reply-slot numbering, in which Set_Triger_Mode (0xB6) and Get_Latch_Value_Ext (0xB7) have bits 21
// and 22 and bits 19 and 20 belong to no command and are never set. No slot bit goes on the wire; the
// gap is kept so that the flag words read bit for bit in that numbering, at the cost of two
// stores no reply fills.
constexpr CommandRow kRows[] = {
    {Command::kGetEncoder, 0xA0, Pack_None, 0, false, Decode_Three_Counts, 1},
    {Command::kSetEncoder, 0xA1, Pack_Axis_Count, 1, true, nullptr, 0},
    {Command::kSearchAxisRef, 0xA2, Pack_A, 2, true, nullptr, 0},
    {Command::kSetEzLogic, 0xA3, Pack_A_B_C, 3, false, nullptr, 0},
    {Command::kReadLatchStatus, 0xB0, Pack_None, 4, false, Decode_Word, 1},
    {Command::kResetLatchFlag, 0xB1, Pack_None, 5, false, nullptr, 0},
    {Command::kGetLatchValue, 0xB2, Pack_None, 6, false, Decode_Three_Counts, 1},
    {Command::kSetTrigerLogic, 0xB3, Pack_A, 7, false, nullptr, 0},
    {Command::kSetTrigerTime, 0xB4, Pack_Big_Endian_16, 8, false, nullptr, 0},
    {Command::kSetLed, 0xB5, Pack_A, 9, false, nullptr, 0},
    {Command::kSetTrigerMode, 0xB6, Pack_A, 21, false, nullptr, 0},
    {Command::kGetLatchValueExt, 0xB7, Pack_None, 22, false, Decode_Three_Counts, 1},
    {Command::kWriteOutBit, 0xC0, Pack_A_B, 10, false, nullptr, 0},
    {Command::kWriteOutPort, 0xC1, Pack_A, 11, false, nullptr, 0},
    {Command::kReadOutPort, 0xC2, Pack_None, 12, false, Decode_Byte, 1},
    {Command::kReadInPort, 0xC3, Pack_None, 13, false, Decode_Pattern, 1},
    {Command::kSetLight, 0xD0, Pack_Levels, 14, false, nullptr, 0},
    {Command::kReadLight, 0xD1, Pack_None, 15, false, Decode_Levels, 1},
    {Command::kReadMulti, 0xE0, Pack_None, 16, false, Decode_Multi, 4},
    {Command::kInitCard, 0xF0, Pack_None, 17, false, nullptr, 0},
    {Command::kSetBaud, 0xF1, Pack_A, 18, false, nullptr, 0},
};

// Row_For indexes the table by command: a row out of place would run another command's exchange.
constexpr bool Rows_In_Command_Order() {
    if (std::size(kRows) != static_cast<std::size_t>(Command::kCount)) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].command != static_cast<Command>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(Rows_In_Command_Order(), "kRows must hold one row per command, in enum Command's order");

// The receiver files a reply by its code in its slot's bit and store: codes and bits are unique,
// every bit has a store, and no code is one of the two notices (those are never filed).
constexpr bool Codes_And_Slots_Unique() {
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].slotBit >= kSlotCount || kRows[i].code == kCodeRefusal ||
            kRows[i].code == kCodeErrorNotice) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (kRows[i].code == kRows[j].code || kRows[i].slotBit == kRows[j].slotBit) {
                return false;
            }
        }
    }
    return true;
}
static_assert(Codes_And_Slots_Unique(),
              "two rows share a reply code or a slot bit, or a row has no store or a notice code");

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

int Run_Command(Rs485Link& link, Command command, const CommandArgs& args, const CommandOutputs& outputs) {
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
    return Exchange(link, row, params, static_cast<std::size_t>(count), outputs);
}

} // namespace sarnel
