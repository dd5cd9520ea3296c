// The datagram command table: request fields in, reply fields out, as the card lays them out.
#include "udp_commands.h"

#include "text.h"
#include "wire.h"

namespace cardsim {

namespace {

using X = UdpExchange;

// Carries out each datagram command on the card model. Find_Udp_Command looks a code up in
// kCommands, and the row's function reads its parameters from x.request, where byte 0 is the code,
// calls the card or changes its settings, and writes results from x.reply[1] on, leaving reply[0]
// to the caller. Functions that take parameters also put them as text in x.detail. Request bytes
// beyond the received length are zero, so a short datagram acts as if its missing parameters were
// 0.
std::string Dotted(const std::uint8_t* p) {
    return Format("%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
}

// Fills 12 bytes from p with little-endian counts: axis 0 at p, axis 1 at p + 4, axis 2 at p + 8.
void Put_Counts(std::uint8_t* p, const Counts& c) {
    for (int i = 0; i < 3; ++i) {
        Store_I32(p + 4 * i, c[i]);
    }
}

void Get_Encoder(CardModel& card, X& x, Log&) {
    Put_Counts(&x.reply[1], card.Current_Counts());
}

void Set_Encoder(CardModel& card, X& x, Log&) {
    const int axis = x.request[1];
    // The count starts at byte 4; bytes 2 and 3 are not read. The request 02 01 00 00 E8 03 00 00
    // presets axis 1 to 1000.
    const std::int32_t count = Load_I32(&x.request[4]);
    x.detail = Format("axis %d count %d", axis, count);
    if (!card.Preset(axis, count)) {
        x.detail += " (no such axis, ignored)";
    }
}

void Get_Latch(CardModel& card, X& x, Log&) {
    Put_Counts(&x.reply[1], card.Latch_Values());
    // The first three counts take bytes 1 to 12, so these start at 13 and end at 24, within the
    // 32-byte reply.
    Put_Counts(&x.reply[13], card.Latch_Ext_Values());
}

void Set_Trigger_Logic(CardModel& card, X& x, Log&) {
    card.Settings().triggerLogic = x.request[1];
    x.detail = Format("logic %u", x.request[1]);
}

void Set_Ez_Logic(CardModel& card, X& x, Log&) {
    const int axis = x.request[1];
    x.detail = Format("axis %d logic %u", axis, x.request[2]);
    // The axis is a raw request byte, 0 to 255, so it has to be checked before it indexes ez; it
    // cannot be negative.
    if (axis > 2) {
        x.detail += " (no such axis, ignored)";
    } else {
        card.Settings().ez[axis].first = x.request[2];
    }
}

void Read_Status(CardModel& card, X& x, Log&) {
    Store_U32(&x.reply[1], card.Status());
}

void Reset_Latch(CardModel& card, X&, Log&) {
    card.Reset_Latch();
}

// Selectors 0 to 2 start one axis, 3 starts all and 4 cancels all; a higher value changes nothing.
// Cancel_Ref reads 0 to 3 the same way but treats 4 as unknown.
void Search_Ref(CardModel& card, X& x, Log&) {
    const int selector = x.request[1];
    if (selector <= 2) {
        x.detail = Format("axis %d", selector);
        card.Start_Search(selector);
    } else if (selector == 3) {
        x.detail = "all axes";
        card.Start_All_Searches();
    } else if (selector == 4) {
        x.detail = "cancel all";
        card.Cancel_All_Searches();
    } else {
        x.detail = Format("selector %d (unknown, ignored)", selector);
    }
}

void Cancel_Ref(CardModel& card, X& x, Log&) {
    const int selector = x.request[1];
    if (selector <= 2) {
        x.detail = Format("axis %d", selector);
        card.Cancel_Search(selector);
    } else if (selector == 3) {
        x.detail = "all axes";
        card.Cancel_All_Searches();
    } else {
        x.detail = Format("selector %d (unknown, ignored)", selector);
    }
}

void Set_Trigger_Time(CardModel& card, X& x, Log&) {
    // Signed and unaligned, in bytes 1 and 2: F4 01 gives 500, FF FF gives -1.
    const std::int16_t ms = Load_I16(&x.request[1]);
    card.Settings().triggerTime = ms;
    x.detail = Format("%d ms", ms);
}

void Set_Light(CardModel& card, X& x, Log&) {
    LightLevels levels{};
    for (int i = 0; i < 5; ++i) {
        levels[i] = x.request[1 + i];
    }
    card.Set_Lights(levels);
    x.detail = Format("levels %u %u %u %u %u", levels[0], levels[1], levels[2], levels[3], levels[4]);
}

void Set_Led(CardModel& card, X& x, Log&) {
    card.Settings().ledMode = x.request[1];
    x.detail = Format("mode %u", x.request[1]);
}

void Read_Light(CardModel& card, X& x, Log&) {
    for (int i = 0; i < 5; ++i) {
        x.reply[1 + i] = card.Lights()[i];
    }
}

void Write_Out_Bit(CardModel& card, X& x, Log&) {
    x.detail = Format("output %u level %u", x.request[1], x.request[2]);
    // Any nonzero level switches the output on. A refused output number shows only in the log,
    // because this command sends no reply.
    if (!card.Set_Output(x.request[1], x.request[2] != 0)) {
        x.detail += " (no such output, ignored)";
    }
}

void Write_Out_Port(CardModel& card, X& x, Log&) {
    card.Set_Outputs(x.request[1]);
    x.detail = Format("bits 0x%02X", x.request[1]);
}

void Read_Out_Port(CardModel& card, X& x, Log&) {
    x.reply[1] = card.Outputs();
}

void Read_In_Port(CardModel& card, X& x, Log&) {
    Store_U16(&x.reply[1], card.Inputs());
}

void Count_Config(CardModel& card, X& x, Log&) {
    card.Settings().countConfig = {x.request[1], x.request[2]};
    x.detail = Format("first %u second %u", x.request[1], x.request[2]);
}

void Set_Ez_Second(CardModel& card, X& x, Log&) {
    const int axis = x.request[1];
    x.detail = Format("axis %d second %u", axis, x.request[2]);
    if (axis > 2) {
        x.detail += " (no such axis, ignored)";
    } else {
        card.Settings().ez[axis].second = x.request[2];
    }
}

void Reset_Cls_Flag(CardModel& card, X&, Log&) {
    ++card.Settings().clsResets;
}

void Firmware(CardModel& card, X& x, Log&) {
    x.reply[1] = card.Arm_Version();
    x.reply[2] = card.Fpga_Version();
}

void Change_Ip(CardModel& card, X& x, Log& log) {
    NetworkSettings& net = card.Network();
    // Address, mask and gateway take four bytes each, from request bytes 1, 5 and 9, in the order
    // they are written in dotted form.
    for (int i = 0; i < 4; ++i) {
        net.ip[i] = x.request[1 + i];
        net.mask[i] = x.request[5 + i];
        net.gateway[i] = x.request[9 + i];
    }
    net.changed = true;
    x.detail = "ip " + Dotted(&x.request[1]) + " mask " + Dotted(&x.request[5]) + " gateway " +
               Dotted(&x.request[9]);
    log.Info("network settings recorded: %s (the simulator keeps its own address)", x.detail.c_str());
}

void Set_Trigger_Mode(CardModel& card, X& x, Log&) {
    card.Settings().triggerMode = x.request[1];
    x.detail = Format("mode %u", x.request[1]);
}

// Leaves the card alone, but its row is marked as replying, so the sender gets the code followed
// by 31 zero bytes.
void Init(CardModel&, X&, Log&) {}

void Reset_Card(CardModel& card, X&, Log& log) {
    card.Reset();
    log.Info("card reset");
}

// Codes must stay distinct, because the lookup stops at the first match. The third column decides
// whether a reply goes out: a function that fills x.reply needs true there, or its data is
// discarded.
constexpr UdpCommand kCommands[] = {
    {0x01, "get encoder", true, Get_Encoder},
    {0x02, "set encoder", false, Set_Encoder},
    {0x03, "get latch value", true, Get_Latch},
    {0x05, "set trigger logic", false, Set_Trigger_Logic},
    {0x06, "set EZ logic", false, Set_Ez_Logic},
    {0x07, "read latch status", true, Read_Status},
    {0x08, "reset latch flag", false, Reset_Latch},
    {0x0B, "search reference", false, Search_Ref},
    {0x0C, "set trigger time", false, Set_Trigger_Time},
    {0x0D, "set light", false, Set_Light},
    {0x0E, "set LED", false, Set_Led},
    {0x0F, "read light", true, Read_Light},
    {0x10, "write output bit", false, Write_Out_Bit},
    {0x11, "write output port", false, Write_Out_Port},
    {0x12, "read output port", true, Read_Out_Port},
    {0x13, "read input port", true, Read_In_Port},
    {0x14, "count config", false, Count_Config},
    {0x15, "set EZ second value", false, Set_Ez_Second},
    {0x16, "reset cls flag", false, Reset_Cls_Flag},
    {0x17, "cancel reference search", false, Cancel_Ref},
    {0x1F, "firmware version", true, Firmware},
    {0x20, "change IP", false, Change_Ip},
    {0x21, "set trigger mode", false, Set_Trigger_Mode},
    {0xF0, "init", true, Init},
    {0xFF, "reset card", false, Reset_Card},
};

} // namespace

// The result points into a constant table that lives as long as the program, so callers may keep
// it and must not free it.
const UdpCommand* Find_Udp_Command(std::uint8_t code) {
    for (const UdpCommand& c : kCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace cardsim
