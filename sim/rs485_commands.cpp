// The RS485 command table: parameter bytes in, reply payloads out, as the card lays them out.
#include "rs485_commands.h"

#include "text.h"
#include "wire.h"

namespace cardsim {

namespace {

using X = Rs485Exchange;

void put_counts(std::uint8_t* p, const Counts& c) {
    for (int i = 0; i < 3; ++i) {
        store_i32(p + 4 * i, c[i]);
    }
}

bool get_encoder(CardModel& card, X& x, Log&) {
    put_counts(x.payload.data(), card.counts());
    return true;
}

bool set_encoder(CardModel& card, X& x, Log&) {
    const int axis = x.params[0];
    const std::int32_t count = load_i32(x.params + 1);
    x.detail = format("axis %d count %d", axis, count);
    return card.preset(axis, count);
}

bool search_axis(CardModel& card, X& x, Log&) {
    x.detail = format("axis %d", x.params[0]);
    return card.start_search(x.params[0]);
}

bool set_ez_logic(CardModel& card, X& x, Log&) {
    const int axis = x.params[0];
    x.detail = format("axis %d first %u second %u", axis, x.params[1], x.params[2]);
    if (axis > 2) {
        x.detail += " (no such axis, ignored)";
    } else {
        card.settings().ez[axis] = {x.params[1], x.params[2]};
    }
    return true;
}

bool read_status(CardModel& card, X& x, Log&) {
    store_u32(x.payload.data(), card.status());
    return true;
}

bool reset_latch(CardModel& card, X&, Log&) {
    card.reset_latch();
    return true;
}

bool get_latch(CardModel& card, X& x, Log&) {
    put_counts(x.payload.data(), card.latch_values());
    return true;
}

bool get_latch_ext(CardModel& card, X& x, Log&) {
    put_counts(x.payload.data(), card.latch_ext_values());
    return true;
}

bool set_trigger_logic(CardModel& card, X& x, Log&) {
    card.settings().trigger_logic = x.params[0];
    x.detail = format("logic %u", x.params[0]);
    return true;
}

bool set_trigger_time(CardModel& card, X& x, Log&) {
    const int ms = x.params[0] << 8 | x.params[1]; // high byte first on this link
    card.settings().trigger_time = ms;
    x.detail = format("%d ms", ms);
    return true;
}

bool set_led(CardModel& card, X& x, Log&) {
    card.settings().led_mode = x.params[0];
    x.detail = format("mode %u", x.params[0]);
    return true;
}

bool set_trigger_mode(CardModel& card, X& x, Log&) {
    card.settings().trigger_mode = x.params[0];
    x.detail = format("mode %u", x.params[0]);
    return true;
}

bool write_out_bit(CardModel& card, X& x, Log&) {
    x.detail = format("output %u level %u", x.params[0], x.params[1]);
    if (!card.set_output(x.params[0], x.params[1] != 0)) {
        x.detail += " (no such output, ignored)";
    }
    return true;
}

bool write_out_port(CardModel& card, X& x, Log&) {
    card.set_outputs(x.params[0]);
    x.detail = format("bits 0x%02X", x.params[0]);
    return true;
}

bool read_out_port(CardModel& card, X& x, Log&) {
    x.payload[0] = card.outputs();
    return true;
}

bool read_in_port(CardModel& card, X& x, Log&) {
    store_u16(x.payload.data(), card.inputs());
    return true;
}

bool set_light(CardModel& card, X& x, Log&) {
    LightLevels levels{};
    for (int i = 0; i < 5; ++i) {
        levels[i] = x.params[i];
    }
    card.set_lights(levels);
    x.detail = format("levels %u %u %u %u %u", levels[0], levels[1], levels[2], levels[3], levels[4]);
    return true;
}

bool read_light(CardModel& card, X& x, Log&) {
    for (int i = 0; i < 5; ++i) {
        x.payload[i] = card.lights()[i];
    }
    return true;
}

// Status word, input word, output byte, then the five light levels.
bool read_multi(CardModel& card, X& x, Log&) {
    store_u32(&x.payload[0], card.status());
    store_u16(&x.payload[4], card.inputs());
    x.payload[6] = card.outputs();
    for (int i = 0; i < 5; ++i) {
        x.payload[7 + i] = card.lights()[i];
    }
    return true;
}

bool init_card(CardModel&, X&, Log&) {
    return true;
}

bool set_baud(CardModel& card, X& x, Log& log) {
    card.settings().baud_code = x.params[0];
    x.detail = format("rate code %u", x.params[0]);
    log.info("baud rate code %u recorded (a pseudo-terminal has no line rate)", x.params[0]);
    return true;
}

constexpr Rs485Command kCommands[] = {
    {0xA0, "get encoder", false, get_encoder},
    {0xA1, "set encoder", true, set_encoder},
    {0xA2, "search axis reference", true, search_axis},
    {0xA3, "set EZ logic", false, set_ez_logic},
    {0xB0, "read latch status", false, read_status},
    {0xB1, "reset latch flag", false, reset_latch},
    {0xB2, "get latch value", false, get_latch},
    {0xB3, "set trigger logic", false, set_trigger_logic},
    {0xB4, "set trigger time", false, set_trigger_time},
    {0xB5, "set LED", false, set_led},
    {0xB6, "set trigger mode", false, set_trigger_mode},
    {0xB7, "get latch value ext", false, get_latch_ext},
    {0xC0, "write output bit", false, write_out_bit},
    {0xC1, "write output port", false, write_out_port},
    {0xC2, "read output port", false, read_out_port},
    {0xC3, "read input port", false, read_in_port},
    {0xD0, "set light", false, set_light},
    {0xD1, "read light", false, read_light},
    {0xE0, "read multi", false, read_multi},
    {0xF0, "init card", false, init_card},
    {0xF1, "set baud", false, set_baud},
};

} // namespace

const Rs485Command* find_rs485_command(std::uint8_t code) {
    for (const Rs485Command& c : kCommands) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace cardsim
