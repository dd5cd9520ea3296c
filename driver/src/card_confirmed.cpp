// What needs the card read back: confirmed writes, the latch re-armed and probe events, samples.
#include <cstring>

#include "card_commands.h"
#include "sarnel.h"

using namespace sarnel;

namespace {

// Runs each public call through Checked, which refuses a command the card's link lacks before the
// body can send anything. The writes then go through Confirmed, which pairs a write with a read of
// the same state and repeats both until they agree or the retries run out. Card_Rearm_Latch uses
// the same loop, and sarnel_take_probe_event builds on it: it hands out values only after the
// latch has been read and then seen clear again. The armed flag of the card links the two, marking
// that a later latch is a new event.
int Retries_Of(const sarnel_card& card) {
    return card.rs ? card.rs->retries : card.net.retries;
}

// Writes with `write`, reads back with `matches` (a read result, and whether it shows the write),
// and writes again while it differs, as the retries allow.
template <typename Write, typename Matches> int Confirmed(sarnel_card& card, Write write, Matches matches) {
    // Retries count the extra rounds: with 2 the loop runs attempts 0, 1 and 2, so at most three
    // writes; with 0 it writes once.
    int result = SARNEL_E_UNCONFIRMED;
    for (int attempt = 0; attempt <= Retries_Of(card); ++attempt) {
        result = write();
        // A failed write ends the call at once; only a failed or differing read leads to another
        // round.
        if (result != SARNEL_OK) {
            return result;
        }
        bool same = false;
        result = matches(same);
        if (result == SARNEL_OK && same) {
            return SARNEL_OK;
        }
        // A good read that differs becomes SARNEL_E_UNCONFIRMED, while a failed read keeps its own
        // code, so the last round decides what the caller sees.
        if (result == SARNEL_OK) {
            result = SARNEL_E_UNCONFIRMED;
        }
    }
    return result;
}

template <typename Body> int Checked(sarnel_card* card, sarnel_command command, Body body) {
    return On_Card(card,
                   [&](sarnel_card& c) { return sarnel_has(&c, command) ? body(c) : SARNEL_E_UNSUPPORTED; });
}

} // namespace

namespace sarnel {

int Card_Rearm_Latch(sarnel_card& card) {
    const int result = Confirmed(
        card, [&] { return Card_Reset_Latch(card); },
        [&](bool& same) {
            std::uint32_t status = 0;
            const int read = Card_Read_Status(card, &status);
            // A failed read that leaves status at 0 would look clear here, but Confirmed heeds
            // `same` only when the read returned SARNEL_OK.
            same = (status & SARNEL_STATUS_LATCHED_ALL) == 0;
            return read;
        });
    if (result == SARNEL_OK) {
        card.armed = true;
    }
    return result;
}

} // namespace sarnel

extern "C" {

int sarnel_write_output_confirmed(sarnel_card* card, int output, int on) {
    return Checked(card, SARNEL_CMD_WRITE_OUTPUT, [&](sarnel_card& c) {
        if (output < 1 || output > 8) {
            return SARNEL_E_INVALID;
        }
        // Outputs count from 1: output 1 gives 0x01 and output 8 gives 0x80, which is why the
        // range is checked before the shift.
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (output - 1));
        return Confirmed(
            c, [&] { return Card_Write_Output(c, output, on != 0); },
            [&](bool& same) {
                std::uint8_t bits = 0;
                const int read = Card_Read_Outputs(c, &bits);
                // Only this output's bit is compared, so a change in another output does not cause
                // a rewrite.
                same = ((bits & bit) != 0) == (on != 0);
                return read;
            });
    });
}

int sarnel_write_outputs_confirmed(sarnel_card* card, uint8_t bits) {
    return Checked(card, SARNEL_CMD_WRITE_OUTPUTS, [&](sarnel_card& c) {
        return Confirmed(
            c, [&] { return Card_Write_Outputs(c, bits); },
            [&](bool& same) {
                std::uint8_t read = 0;
                const int result = Card_Read_Outputs(c, &read);
                same = read == bits;
                return result;
            });
    });
}

int sarnel_set_lights_confirmed(sarnel_card* card, const uint8_t levels[5]) {
    return Checked(card, SARNEL_CMD_SET_LIGHTS, [&](sarnel_card& c) {
        if (levels == nullptr) {
            return SARNEL_E_INVALID;
        }
        return Confirmed(
            c, [&] { return Card_Set_Lights(c, levels); },
            [&](bool& same) {
                std::uint8_t read[5] = {};
                const int result = Card_Read_Lights(c, read);
                same = std::memcmp(read, levels, sizeof read) == 0;
                return result;
            });
    });
}

int sarnel_set_light(sarnel_card* card, int channel, int level) {
    return Checked(card, SARNEL_CMD_SET_LIGHTS, [&](sarnel_card& c) {
        if (channel < 1 || channel > 5 || level < 0 || level > 255) {
            return SARNEL_E_INVALID;
        }
        std::uint8_t levels[5] = {};
        const int read = Card_Read_Lights(c, levels);
        if (read != SARNEL_OK) {
            return read;
        }
        const auto wanted = static_cast<std::uint8_t>(level);
        levels[channel - 1] = wanted;
        return Confirmed(
            c, [&] { return Card_Set_Lights(c, levels); },
            [&](bool& same) {
                std::uint8_t back[5] = {};
                const int result = Card_Read_Lights(c, back);
                same = back[channel - 1] == wanted;
                return result;
            });
    });
}

int sarnel_rearm_latch(sarnel_card* card) {
    return Checked(card, SARNEL_CMD_RESET_LATCH, [&](sarnel_card& c) { return Card_Rearm_Latch(c); });
}

int sarnel_take_probe_event(sarnel_card* card, uint32_t status, int32_t values[6], int* taken) {
    return Checked(card, SARNEL_CMD_READ_LATCH, [&](sarnel_card& c) {
        if (values == nullptr || taken == nullptr) {
            return SARNEL_E_INVALID;
        }
        *taken = 0;
        // A partly latched status is no event yet: the call succeeds with nothing taken and sends
        // nothing.
        if ((status & SARNEL_STATUS_LATCHED_ALL) != SARNEL_STATUS_LATCHED_ALL) {
            return SARNEL_OK;
        }
        if (!c.armed) {
            // Latched before this object ever re-armed it: an old event, not a new one.
            return Card_Rearm_Latch(c);
        }
        // Held locally until the re-arm is confirmed; if that fails, the caller's values stay
        // untouched and taken stays 0.
        std::int32_t read[6];
        int result = Card_Read_Latch(c, read);
        if (result == SARNEL_OK) {
            result = Card_Rearm_Latch(c);
        }
        if (result == SARNEL_OK) {
            std::memcpy(values, read, sizeof read);
            *taken = 1;
        }
        return result;
    });
}

} // extern "C"
