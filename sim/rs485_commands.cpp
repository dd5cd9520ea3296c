// The RS485 command table: parameter bytes in, reply payloads out, as the card lays them out.
#include "rs485_commands.h"

#include "text.h"
#include "wire.h"

namespace cardsim {

namespace {

using X = Rs485Exchange;

// Three counts of four bytes at offsets 0, 4 and 8 take up the twelve payload bytes exactly, so p
// must have room for all of them.
void Put_Counts(std::uint8_t* p, const Counts& c) {
    for (int i = 0; i < 3; ++i) {
        Store_I32(p + 4 * i, c[i]);
    }
}

bool Get_Encoder(CardModel& card, X& x, Log&) {
    Put_Counts(x.payload.data(), card.Current_Counts());
    return true;
}

// Parameter byte 0 is the axis and bytes 1-4 are the count. The axis goes to the card unchecked,
// and a false from Preset becomes the refusal reply. The payload stays as it was initialised, so a
// successful reply carries twelve zero bytes.
bool Set_Encoder(CardModel& card, X& x, Log&) {
    const int axis = x.params[0];
    const std::int32_t count = Load_I32(x.params + 1);
    x.detail = Format("axis %d count %d", axis, count);
    return card.Preset(axis, count);
}

bool Search_Axis(CardModel& card, X& x, Log&) {
    // The detail is set before the card acts, so the log shows the parameters of a refused search
    // too.
    x.detail = Format("axis %d", x.params[0]);
    return card.Start_Search(x.params[0]);
}

bool Set_Ez_Logic(CardModel& card, X& x, Log&) {
    const int axis = x.params[0];
    x.detail = Format("axis %d first %u second %u", axis, x.params[1], x.params[2]);
    // The axis comes from an unsigned byte and can't be negative, so this one test keeps the index
    // into ez between 0 and 2. A bad axis changes nothing, yet the request still gets its normal
    // reply, unlike a bad axis in a preset.
    if (axis > 2) {
        x.detail += " (no such axis, ignored)";
    } else {
        card.Settings().ez[axis] = {x.params[1], x.params[2]};
    }
    return true;
}

// Fills the first four payload bytes; the other eight stay zero.
bool Read_Status(CardModel& card, X& x, Log&) {
    Store_U32(x.payload.data(), card.Status());
    return true;
}

bool Reset_Latch(CardModel& card, X&, Log&) {
    card.Reset_Latch();
    return true;
}

bool Get_Latch(CardModel& card, X& x, Log&) {
    Put_Counts(x.payload.data(), card.Latch_Values());
    return true;
}

bool Get_Latch_Ext(CardModel& card, X& x, Log&) {
    Put_Counts(x.payload.data(), card.Latch_Ext_Values());
    return true;
}

bool Set_Trigger_Logic(CardModel& card, X& x, Log&) {
    card.Settings().triggerLogic = x.params[0];
    x.detail = Format("logic %u", x.params[0]);
    return true;
}

bool Set_Trigger_Time(CardModel& card, X& x, Log&) {
    // Bytes 0x01 0xF4 give 256 + 244 = 500. Both bytes widen to int before the shift, so the
    // result runs from 0 to 65535.
    const int ms = x.params[0] << 8 | x.params[1]; // high byte first on this link
    card.Settings().triggerTime = ms;
    x.detail = Format("%d ms", ms);
    return true;
}

bool Set_Led(CardModel& card, X& x, Log&) {
    card.Settings().ledMode = x.params[0];
    x.detail = Format("mode %u", x.params[0]);
    return true;
}

bool Set_Trigger_Mode(CardModel& card, X& x, Log&) {
    card.Settings().triggerMode = x.params[0];
    x.detail = Format("mode %u", x.params[0]);
    return true;
}

bool Write_Out_Bit(CardModel& card, X& x, Log&) {
    x.detail = Format("output %u level %u", x.params[0], x.params[1]);
    // Any nonzero level byte switches the output on. A false from Set_Output adds a note to the
    // log but refuses nothing: the reply is the normal one.
    if (!card.Set_Output(x.params[0], x.params[1] != 0)) {
        x.detail += " (no such output, ignored)";
    }
    return true;
}

bool Write_Out_Port(CardModel& card, X& x, Log&) {
    card.Set_Outputs(x.params[0]);
    x.detail = Format("bits 0x%02X", x.params[0]);
    return true;
}

bool Read_Out_Port(CardModel& card, X& x, Log&) {
    x.payload[0] = card.Outputs();
    return true;
}

bool Read_In_Port(CardModel& card, X& x, Log&) {
    Store_U16(x.payload.data(), card.Inputs());
    return true;
}

bool Set_Light(CardModel& card, X& x, Log&) {
    LightLevels levels{};
    // The five levels use up all five parameter bytes, request bytes 2-6.
    for (int i = 0; i < 5; ++i) {
        levels[i] = x.params[i];
    }
    card.Set_Lights(levels);
    x.detail = Format("levels %u %u %u %u %u", levels[0], levels[1], levels[2], levels[3], levels[4]);
    return true;
}

bool Read_Light(CardModel& card, X& x, Log&) {
    for (int i = 0; i < 5; ++i) {
        x.payload[i] = card.Lights()[i];
    }
    return true;
}

// Status word, input word, output byte, then the five light levels.
bool Read_Multi(CardModel& card, X& x, Log&) {
    // The fields take 4 + 2 + 1 + 5 = 12 bytes, the whole payload, so nothing can be added without
    // moving to a larger reply.
    Store_U32(&x.payload[0], card.Status());
    Store_U16(&x.payload[4], card.Inputs());
    x.payload[6] = card.Outputs();
    for (int i = 0; i < 5; ++i) {
        // The levels land at offsets 7 to 11, and 11 is the last payload byte.
        x.payload[7 + i] = card.Lights()[i];
    }
    return true;
}

// Leaves the card's state alone; the caller still sends a reply with this code and a zero payload.
bool Init_Card(CardModel&, X&, Log&) {
    return true;
}

bool Set_Baud(CardModel& card, X& x, Log& log) {
    // The code is stored as received, without a range check, and changes nothing about the line.
    card.Settings().baudCode = x.params[0];
    x.detail = Format("rate code %u", x.params[0]);
    log.Info("baud rate code %u recorded (a pseudo-terminal has no line rate)", x.params[0]);
    return true;
}

// Codes must be unique, because the lookup takes the first match. The third column only lets the
// injected refusal apply to a row; a handler that returns false refuses the request whatever that
// column says. Every handler has the same signature so that it fits the act pointer, even where it
// leaves the log or the exchange unused.
constexpr Rs485Command kCommands[] = {
    {0xA0, "get encoder", false, Get_Encoder},
    {0xA1, "set encoder", true, Set_Encoder},
    {0xA2, "search axis reference", true, Search_Axis},
    {0xA3, "set EZ logic", false, Set_Ez_Logic},
    {0xB0, "read latch status", false, Read_Status},
    {0xB1, "reset latch flag", false, Reset_Latch},
    {0xB2, "get latch value", false, Get_Latch},
    {0xB3, "set trigger logic", false, Set_Trigger_Logic},
    {0xB4, "set trigger time", false, Set_Trigger_Time},
    {0xB5, "set LED", false, Set_Led},
    {0xB6, "set trigger mode", false, Set_Trigger_Mode},
    {0xB7, "get latch value ext", false, Get_Latch_Ext},
    {0xC0, "write output bit", false, Write_Out_Bit},
    {0xC1, "write output port", false, Write_Out_Port},
    {0xC2, "read output port", false, Read_Out_Port},
    {0xC3, "read input port", false, Read_In_Port},
    {0xD0, "set light", false, Set_Light},
    {0xD1, "read light", false, Read_Light},
    {0xE0, "read multi", false, Read_Multi},
    {0xF0, "init card", false, Init_Card},
    {0xF1, "set baud", false, Set_Baud},
};

} // namespace

// Returns a pointer into the static table, so it stays valid and the caller frees nothing. An
// unknown code gives nullptr, which the responder turns into an error notice.
const Rs485Command* Find_Rs485_Command(std::uint8_t code) {
    for (const Rs485Command& c : kCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace cardsim
