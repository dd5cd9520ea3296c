// The card's commands over either link: each picks the Ethernet request or the RS485 row, and
// says SARNEL_E_UNSUPPORTED where the link has no such command.
#include <cstring>

#include "card.h"
#include "card_commands.h"
#include "net_commands.h"

using namespace sarnel;

namespace {

// A range test, so it relies on the X, Y and Z constants being consecutive. Callers that also
// accept SARNEL_AXIS_ALL test for it separately.
bool Is_Axis(int axis) {
    return axis >= SARNEL_AXIS_X && axis <= SARNEL_AXIS_Z;
}

// Run before a value is narrowed to std::uint8_t, because the cast would wrap silently: 256 would
// go out as 0.
bool Is_Byte(int value) {
    return value >= 0 && value <= 255;
}

bool Is_Flag(int value) {
    return value == 0 || value == 1;
}

// Runs `body` under the guard when the card's link has `command`.
template <typename Body> int Command_On(sarnel_card* card, sarnel_command command, Body body) {
    // On_Card takes the card's lock first, so both the sarnel_has question and the body run with
    // it held. The body must not call another sarnel_ function that goes through the guard on the
    // same card, because the mutex is not recursive. Support is decided before the body checks its
    // arguments: a null pointer given for a command the link lacks yields SARNEL_E_UNSUPPORTED,
    // not SARNEL_E_INVALID.
    return On_Card(card,
                   [&](sarnel_card& c) { return sarnel_has(&c, command) ? body(c) : SARNEL_E_UNSUPPORTED; });
}

bool Udp(const sarnel_card& card) {
    return card.link == SARNEL_LINK_UDP;
}

} // namespace

namespace sarnel {

// Like the other Card_ functions here, this takes no lock and checks no pointer: the caller must
// already be inside On_Card and pass valid arguments.
int Card_Read_Positions(sarnel_card& card, std::int32_t counts[3]) {
    return Udp(card) ? Udp_Read_Positions(card.net, counts)
                     : Rs485_Run(card, Command::kGetEncoder, {}, {{counts}});
}

int Card_Read_Status(sarnel_card& card, std::uint32_t* status) {
    const int result = Udp(card) ? Udp_Read_Status(card.net, status)
                                 : Rs485_Run(card, Command::kReadLatchStatus, {}, {{status}});
    // The status word is looked at only after a successful read. One with all latch flags clear
    // arms the card, so that a latch seen later counts as new.
    if (result == SARNEL_OK) {
        Note_Status(card, *status);
    }
    return result;
}

// Over RS485 the six values take two commands, the second filling from read[3] on. They are
// gathered in a local array, so if either command fails the caller's values stay as they were
// instead of being half replaced.
int Card_Read_Latch(sarnel_card& card, std::int32_t values[6]) {
    if (Udp(card)) {
        return Udp_Read_Latch(card.net, values);
    }
    std::int32_t read[6];
    int result = Rs485_Run(card, Command::kGetLatchValue, {}, {{read}});
    if (result == SARNEL_OK) {
        result = Rs485_Run(card, Command::kGetLatchValueExt, {}, {{read + 3}});
    }
    if (result == SARNEL_OK) {
        // The size must come from the local array, 6 * 4 = 24 bytes: values is a pointer despite
        // its [6], and its sizeof would be that of a pointer.
        std::memcpy(values, read, sizeof read);
    }
    return result;
}

int Card_Reset_Latch(sarnel_card& card) {
    return Udp(card) ? Udp_Reset_Latch(card.net) : Rs485_Run(card, Command::kResetLatchFlag, {}, {});
}

int Card_Read_Outputs(sarnel_card& card, std::uint8_t* bits) {
    return Udp(card) ? Udp_Read_Outputs(card.net, bits)
                     : Rs485_Run(card, Command::kReadOutPort, {}, {{bits}});
}

int Card_Read_Lights(sarnel_card& card, std::uint8_t levels[5]) {
    return Udp(card) ? Udp_Read_Lights(card.net, levels)
                     : Rs485_Run(card, Command::kReadLight, {}, {{levels}});
}

// Expects an output number from 1 to 8. sarnel_write_output checks that range; here the number is
// narrowed to a byte for UDP without a test.
int Card_Write_Output(sarnel_card& card, int output, bool on) {
    const std::uint8_t level = on ? 1 : 0;
    return Udp(card) ? Udp_Write_Output(card.net, static_cast<std::uint8_t>(output), level)
                     : Rs485_Run(card, Command::kWriteOutBit, {output, level}, {});
}

int Card_Write_Outputs(sarnel_card& card, std::uint8_t bits) {
    return Udp(card) ? Udp_Write_Outputs(card.net, bits)
                     : Rs485_Run(card, Command::kWriteOutPort, {bits}, {});
}

int Card_Set_Lights(sarnel_card& card, const std::uint8_t levels[5]) {
    // The arguments are filled by position and the levels pointer is the fourth, so three zeros
    // stand in for the numbers before it.
    return Udp(card) ? Udp_Set_Lights(card.net, levels)
                     : Rs485_Run(card, Command::kSetLight, {0, 0, 0, levels}, {});
}

} // namespace sarnel

extern "C" {

int sarnel_read_positions(sarnel_card* card, int32_t counts[3]) {
    return Command_On(card, SARNEL_CMD_READ_POSITIONS, [&](sarnel_card& c) {
        return counts == nullptr ? SARNEL_E_INVALID : Card_Read_Positions(c, counts);
    });
}

int sarnel_read_status(sarnel_card* card, uint32_t* status) {
    return Command_On(card, SARNEL_CMD_READ_STATUS, [&](sarnel_card& c) {
        return status == nullptr ? SARNEL_E_INVALID : Card_Read_Status(c, status);
    });
}

int sarnel_read_latch(sarnel_card* card, int32_t values[6]) {
    return Command_On(card, SARNEL_CMD_READ_LATCH, [&](sarnel_card& c) {
        return values == nullptr ? SARNEL_E_INVALID : Card_Read_Latch(c, values);
    });
}

int sarnel_read_inputs(sarnel_card* card, uint16_t* bits) {
    return Command_On(card, SARNEL_CMD_READ_INPUTS, [&](sarnel_card& c) {
        if (bits == nullptr) {
            return SARNEL_E_INVALID;
        }
        return Udp(c) ? Udp_Read_Inputs(c.net, bits) : Rs485_Run(c, Command::kReadInPort, {}, {{bits}});
    });
}

int sarnel_read_outputs(sarnel_card* card, uint8_t* bits) {
    return Command_On(card, SARNEL_CMD_READ_OUTPUTS, [&](sarnel_card& c) {
        return bits == nullptr ? SARNEL_E_INVALID : Card_Read_Outputs(c, bits);
    });
}

int sarnel_read_lights(sarnel_card* card, uint8_t levels[5]) {
    return Command_On(card, SARNEL_CMD_READ_LIGHTS, [&](sarnel_card& c) {
        return levels == nullptr ? SARNEL_E_INVALID : Card_Read_Lights(c, levels);
    });
}

int sarnel_read_firmware(sarnel_card* card, uint8_t* arm, uint8_t* fpga) {
    return Command_On(card, SARNEL_CMD_READ_FIRMWARE, [&](sarnel_card& c) {
        // Goes to the UDP link without looking at the card's link type, so it depends on
        // sarnel_has refusing this command for an RS485 card. The other bodies that name only one
        // link depend on it in the same way.
        return arm == nullptr || fpga == nullptr ? SARNEL_E_INVALID : Udp_Read_Firmware(c.net, arm, fpga);
    });
}

int sarnel_read_multi(sarnel_card* card, uint32_t* status, uint16_t* inputs, uint8_t* outputs,
                      uint8_t levels[5]) {
    return Command_On(card, SARNEL_CMD_READ_MULTI, [&](sarnel_card& c) {
        if (status == nullptr || inputs == nullptr || outputs == nullptr) {
            return SARNEL_E_INVALID;
        }
        // The results land in locals first, so a failed command leaves all of the caller's
        // variables untouched.
        std::uint32_t s = 0;
        std::uint16_t in = 0;
        std::uint8_t out = 0;
        std::uint8_t buffer[12] = {};
        const int result = Rs485_Run(c, Command::kReadMulti, {}, {{&s, &in, &out, buffer}});
        if (result == SARNEL_OK) {
            // This read carries a status word too, so it has to update the armed state just as
            // Card_Read_Status does.
            Note_Status(c, s);
            *status = s;
            *inputs = in;
            *outputs = out;
            // The levels are optional, unlike the other three outputs. They are the last five
            // bytes of the buffer, indexes 7 to 11, so the copy ends exactly at its 12-byte end.
            if (levels != nullptr) {
                std::memcpy(levels, buffer + 7, 5);
            }
        }
        return result;
    });
}

int sarnel_read_sample(sarnel_card* card, sarnel_sample* sample) {
    // Uses On_Card directly, so no single command is asked of sarnel_has here; what the link can
    // supply is left to Card_Read_Sample.
    return On_Card(card, [&](sarnel_card& c) {
        return sample == nullptr ? SARNEL_E_INVALID : Card_Read_Sample(c, *sample);
    });
}

int sarnel_preset(sarnel_card* card, int axis, int32_t count) {
    return Command_On(card, SARNEL_CMD_PRESET, [&](sarnel_card& c) {
        if (!Is_Axis(axis)) {
            return SARNEL_E_INVALID;
        }
        return Udp(c) ? Udp_Preset(c.net, axis, count)
                      : Rs485_Run(c, Command::kSetEncoder, {axis, count}, {});
    });
}

int sarnel_reset_latch(sarnel_card* card) {
    return Command_On(card, SARNEL_CMD_RESET_LATCH, [&](sarnel_card& c) { return Card_Reset_Latch(c); });
}

int sarnel_search(sarnel_card* card, int axis) {
    return Command_On(card, SARNEL_CMD_SEARCH, [&](sarnel_card& c) {
        if (!Is_Axis(axis) && axis != SARNEL_AXIS_ALL) {
            return SARNEL_E_INVALID;
        }
        // The UDP request takes SARNEL_AXIS_ALL as it is, so one call covers both cases.
        if (Udp(c)) {
            return Udp_Search(c.net, axis);
        }
        // RS485 has no all-axes search: each axis in turn, X first, up to the first failure.
        const int first = axis == SARNEL_AXIS_ALL ? SARNEL_AXIS_X : axis;
        const int last = axis == SARNEL_AXIS_ALL ? SARNEL_AXIS_Z : axis;
        // For a single axis first equals last and the loop runs once. For all axes, a failure on Y
        // returns at once: Z is not tried, and the search already commanded on X is not cancelled.
        for (int a = first; a <= last; ++a) {
            const int result = Rs485_Run(c, Command::kSearchAxisRef, {a}, {});
            if (result != SARNEL_OK) {
                return result;
            }
        }
        return SARNEL_OK;
    });
}

int sarnel_cancel_search(sarnel_card* card, int axis) {
    return Command_On(card, SARNEL_CMD_CANCEL_SEARCH, [&](sarnel_card& c) {
        return Is_Axis(axis) || axis == SARNEL_AXIS_ALL ? Udp_Cancel(c.net, axis) : SARNEL_E_INVALID;
    });
}

int sarnel_write_output(sarnel_card* card, int output, int on) {
    return Command_On(card, SARNEL_CMD_WRITE_OUTPUT, [&](sarnel_card& c) {
        // Outputs are numbered from 1, so 0 is refused. Any nonzero value of on switches the
        // output on, whereas the flag settings below accept only 0 and 1.
        return output < 1 || output > 8 ? SARNEL_E_INVALID : Card_Write_Output(c, output, on != 0);
    });
}

int sarnel_write_outputs(sarnel_card* card, uint8_t bits) {
    return Command_On(card, SARNEL_CMD_WRITE_OUTPUTS,
                      [&](sarnel_card& c) { return Card_Write_Outputs(c, bits); });
}

int sarnel_set_lights(sarnel_card* card, const uint8_t levels[5]) {
    return Command_On(card, SARNEL_CMD_SET_LIGHTS, [&](sarnel_card& c) {
        return levels == nullptr ? SARNEL_E_INVALID : Card_Set_Lights(c, levels);
    });
}

int sarnel_set_probe_logic(sarnel_card* card, int logic) {
    return Command_On(card, SARNEL_CMD_SET_PROBE_LOGIC, [&](sarnel_card& c) {
        if (!Is_Flag(logic)) {
            return SARNEL_E_INVALID;
        }
        return Udp(c) ? Udp_Set_Probe_Logic(c.net, static_cast<std::uint8_t>(logic))
                      : Rs485_Run(c, Command::kSetTrigerLogic, {logic}, {});
    });
}

int sarnel_set_debounce(sarnel_card* card, int milliseconds) {
    return Command_On(card, SARNEL_CMD_SET_DEBOUNCE, [&](sarnel_card& c) {
        // Both ends are allowed. The upper limit also keeps the value within std::int16_t, so the
        // cast for UDP cannot change it.
        if (milliseconds < 0 || milliseconds > 1000) {
            return SARNEL_E_INVALID;
        }
        return Udp(c) ? Udp_Set_Debounce(c.net, static_cast<std::int16_t>(milliseconds))
                      : Rs485_Run(c, Command::kSetTrigerTime, {milliseconds}, {});
    });
}

int sarnel_set_trigger_mode(sarnel_card* card, int mode) {
    return Command_On(card, SARNEL_CMD_SET_TRIGGER_MODE, [&](sarnel_card& c) {
        // Only the byte range is tested here; a mode from 0 to 255 is passed on whatever its
        // meaning to the card.
        if (!Is_Byte(mode)) {
            return SARNEL_E_INVALID;
        }
        return Udp(c) ? Udp_Set_Trigger_Mode(c.net, static_cast<std::uint8_t>(mode))
                      : Rs485_Run(c, Command::kSetTrigerMode, {mode}, {});
    });
}

int sarnel_set_led(sarnel_card* card, int mode) {
    return Command_On(card, SARNEL_CMD_SET_LED, [&](sarnel_card& c) {
        if (!Is_Flag(mode)) {
            return SARNEL_E_INVALID;
        }
        return Udp(c) ? Udp_Set_Led(c.net, static_cast<std::uint8_t>(mode))
                      : Rs485_Run(c, Command::kSetLed, {mode}, {});
    });
}

int sarnel_set_ez_logic(sarnel_card* card, int axis, int logic) {
    return Command_On(card, SARNEL_CMD_SET_EZ_LOGIC, [&](sarnel_card& c) {
        // Axis and logic are both checked before the cast to a byte, and nothing is sent if either
        // is out of range.
        return Is_Axis(axis) && Is_Flag(logic)
                   ? Udp_Set_Ez_Logic(c.net, axis, static_cast<std::uint8_t>(logic))
                   : SARNEL_E_INVALID;
    });
}

int sarnel_set_ez_settings(sarnel_card* card, int axis, int first, int second) {
    return Command_On(card, SARNEL_CMD_SET_EZ_SETTINGS, [&](sarnel_card& c) {
        if (!Is_Axis(axis) || !Is_Byte(first) || !Is_Byte(second)) {
            return SARNEL_E_INVALID;
        }
        // The RS485 row named kSetEzLogic serves this function, with two byte settings for the
        // axis; sarnel_set_ez_logic sends its single flag over UDP instead.
        return Rs485_Run(c, Command::kSetEzLogic, {axis, first, second}, {});
    });
}

int sarnel_init(sarnel_card* card) {
    return Command_On(card, SARNEL_CMD_INIT, [&](sarnel_card& c) {
        return Udp(c) ? Udp_Init(c.net) : Rs485_Run(c, Command::kInitCard, {}, {});
    });
}

int sarnel_set_network(sarnel_card* card, const uint8_t ip[4], const uint8_t mask[4],
                       const uint8_t gateway[4]) {
    // The settings are checked inside the body, so a card without this command answers
    // SARNEL_E_UNSUPPORTED even when the addresses are bad.
    return Command_On(card, SARNEL_CMD_SET_NETWORK, [&](sarnel_card& c) {
        // Settings that cannot work together could leave the card unreachable: nothing is sent.
        return sarnel_check_network(ip, mask, gateway) != SARNEL_OK
                   ? SARNEL_E_INVALID
                   : Udp_Set_Network(c.net, ip, mask, gateway);
    });
}

int sarnel_reset_card(sarnel_card* card) {
    return Command_On(card, SARNEL_CMD_RESET_CARD, [&](sarnel_card& c) { return Udp_Reset_Card(c.net); });
}

int sarnel_set_baud_code(sarnel_card* card, int code) {
    return Command_On(card, SARNEL_CMD_SET_BAUD_CODE, [&](sarnel_card& c) {
        // The code goes to the card as given, with only its byte range tested: 256 or -1 is
        // refused without anything being sent.
        return Is_Byte(code) ? Rs485_Run(c, Command::kSetBaud, {code}, {}) : SARNEL_E_INVALID;
    });
}

} // extern "C"
