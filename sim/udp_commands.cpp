// The datagram command table: request fields in, reply fields out, as the card lays them out.
#include "udp_commands.h"

#include "text.h"
#include "wire.h"

namespace cardsim {

namespace {

using X = UdpExchange;

std::string dotted(const std::uint8_t* p) {
    return format("%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
}

void put_counts(std::uint8_t* p, const Counts& c) {
    for (int i = 0; i < 3; ++i) {
        store_i32(p + 4 * i, c[i]);
    }
}

void get_encoder(CardModel& card, X& x, Log&) {
    put_counts(&x.reply[1], card.counts());
}

void set_encoder(CardModel& card, X& x, Log&) {
    const int axis = x.request[1];
    const std::int32_t count = load_i32(&x.request[4]);
    x.detail = format("axis %d count %d", axis, count);
    if (!card.preset(axis, count)) {
        x.detail += " (no such axis, ignored)";
    }
}

void get_latch(CardModel& card, X& x, Log&) {
    put_counts(&x.reply[1], card.latch_values());
    put_counts(&x.reply[13], card.latch_ext_values());
}

void set_trigger_logic(CardModel& card, X& x, Log&) {
    card.settings().trigger_logic = x.request[1];
    x.detail = format("logic %u", x.request[1]);
}

void set_ez_logic(CardModel& card, X& x, Log&) {
    const int axis = x.request[1];
    x.detail = format("axis %d logic %u", axis, x.request[2]);
    if (axis > 2) {
        x.detail += " (no such axis, ignored)";
    } else {
        card.settings().ez[axis].first = x.request[2];
    }
}

void read_status(CardModel& card, X& x, Log&) {
    store_u32(&x.reply[1], card.status());
}

void reset_latch(CardModel& card, X&, Log&) {
    card.reset_latch();
}

void search_ref(CardModel& card, X& x, Log&) {
    const int selector = x.request[1];
    if (selector <= 2) {
        x.detail = format("axis %d", selector);
        card.start_search(selector);
    } else if (selector == 3) {
        x.detail = "all axes";
        card.start_all_searches();
    } else if (selector == 4) {
        x.detail = "cancel all";
        card.cancel_all_searches();
    } else {
        x.detail = format("selector %d (unknown, ignored)", selector);
    }
}

void cancel_ref(CardModel& card, X& x, Log&) {
    const int selector = x.request[1];
    if (selector <= 2) {
        x.detail = format("axis %d", selector);
        card.cancel_search(selector);
    } else if (selector == 3) {
        x.detail = "all axes";
        card.cancel_all_searches();
    } else {
        x.detail = format("selector %d (unknown, ignored)", selector);
    }
}

void set_trigger_time(CardModel& card, X& x, Log&) {
    const std::int16_t ms = load_i16(&x.request[1]);
    card.settings().trigger_time = ms;
    x.detail = format("%d ms", ms);
}

void set_light(CardModel& card, X& x, Log&) {
    LightLevels levels{};
    for (int i = 0; i < 5; ++i) {
        levels[i] = x.request[1 + i];
    }
    card.set_lights(levels);
    x.detail = format("levels %u %u %u %u %u", levels[0], levels[1], levels[2], levels[3], levels[4]);
}

void set_led(CardModel& card, X& x, Log&) {
    card.settings().led_mode = x.request[1];
    x.detail = format("mode %u", x.request[1]);
}

void read_light(CardModel& card, X& x, Log&) {
    for (int i = 0; i < 5; ++i) {
        x.reply[1 + i] = card.lights()[i];
    }
}

void write_out_bit(CardModel& card, X& x, Log&) {
    x.detail = format("output %u level %u", x.request[1], x.request[2]);
    if (!card.set_output(x.request[1], x.request[2] != 0)) {
        x.detail += " (no such output, ignored)";
    }
}

void write_out_port(CardModel& card, X& x, Log&) {
    card.set_outputs(x.request[1]);
    x.detail = format("bits 0x%02X", x.request[1]);
}

void read_out_port(CardModel& card, X& x, Log&) {
    x.reply[1] = card.outputs();
}

void read_in_port(CardModel& card, X& x, Log&) {
    store_u16(&x.reply[1], card.inputs());
}

void count_config(CardModel& card, X& x, Log&) {
    card.settings().count_config = {x.request[1], x.request[2]};
    x.detail = format("first %u second %u", x.request[1], x.request[2]);
}

void set_ez_second(CardModel& card, X& x, Log&) {
    const int axis = x.request[1];
    x.detail = format("axis %d second %u", axis, x.request[2]);
    if (axis > 2) {
        x.detail += " (no such axis, ignored)";
    } else {
        card.settings().ez[axis].second = x.request[2];
    }
}

void reset_cls_flag(CardModel& card, X&, Log&) {
    ++card.settings().cls_resets;
}

void firmware(CardModel& card, X& x, Log&) {
    x.reply[1] = card.arm_version();
    x.reply[2] = card.fpga_version();
}

void change_ip(CardModel& card, X& x, Log& log) {
    NetworkSettings& net = card.network();
    for (int i = 0; i < 4; ++i) {
        net.ip[i] = x.request[1 + i];
        net.mask[i] = x.request[5 + i];
        net.gateway[i] = x.request[9 + i];
    }
    net.changed = true;
    x.detail = "ip " + dotted(&x.request[1]) + " mask " + dotted(&x.request[5]) + " gateway " +
               dotted(&x.request[9]);
    log.info("network settings recorded: %s (the simulator keeps its own address)", x.detail.c_str());
}

void set_trigger_mode(CardModel& card, X& x, Log&) {
    card.settings().trigger_mode = x.request[1];
    x.detail = format("mode %u", x.request[1]);
}

void init(CardModel&, X&, Log&) {}

void reset_card(CardModel& card, X&, Log& log) {
    card.reset();
    log.info("card reset");
}

constexpr UdpCommand kCommands[] = {
    {0x01, "get encoder", true, get_encoder},
    {0x02, "set encoder", false, set_encoder},
    {0x03, "get latch value", true, get_latch},
    {0x05, "set trigger logic", false, set_trigger_logic},
    {0x06, "set EZ logic", false, set_ez_logic},
    {0x07, "read latch status", true, read_status},
    {0x08, "reset latch flag", false, reset_latch},
    {0x0B, "search reference", false, search_ref},
    {0x0C, "set trigger time", false, set_trigger_time},
    {0x0D, "set light", false, set_light},
    {0x0E, "set LED", false, set_led},
    {0x0F, "read light", true, read_light},
    {0x10, "write output bit", false, write_out_bit},
    {0x11, "write output port", false, write_out_port},
    {0x12, "read output port", true, read_out_port},
    {0x13, "read input port", true, read_in_port},
    {0x14, "count config", false, count_config},
    {0x15, "set EZ second value", false, set_ez_second},
    {0x16, "reset cls flag", false, reset_cls_flag},
    {0x17, "cancel reference search", false, cancel_ref},
    {0x1F, "firmware version", true, firmware},
    {0x20, "change IP", false, change_ip},
    {0x21, "set trigger mode", false, set_trigger_mode},
    {0xF0, "init", true, init},
    {0xFF, "reset card", false, reset_card},
};

} // namespace

const UdpCommand* find_udp_command(std::uint8_t code) {
    for (const UdpCommand& c : kCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace cardsim
