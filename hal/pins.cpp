// Creates an instance's pins with HAL's names: NAME.counts-x, NAME.input-01, NAME.preset-trigger, ...
#include "pins.h"

#include <cstdio>
#include <cstring>

namespace sarnel_hal {

namespace {

constexpr char kAxis[3] = {'x', 'y', 'z'};

// Collects the first failure; later creations are skipped once one failed.
class Maker {
public:
    // The prefix is kept by reference, so the string must outlive the Maker.
    Maker(int component, const std::string& prefix) : component_(component), prefix_(prefix) {}

    void bit(hal_bit_t** pin, hal_pin_dir_t dir, const char* name, int index = -1) {
        if (ok()) {
            // HAL's newf calls take a printf format, so the name goes through "%s" and a percent
            // sign in it stays plain text. HAL stores the address of the pin's value in *pin,
            // which must itself lie in hal_malloc memory.
            note(hal_pin_bit_newf(dir, pin, component_, "%s", full(name, index)), name, index);
        }
    }
    void s32(hal_s32_t** pin, hal_pin_dir_t dir, const char* name, int index = -1) {
        if (ok()) {
            note(hal_pin_s32_newf(dir, pin, component_, "%s", full(name, index)), name, index);
        }
    }
    void u32(hal_u32_t** pin, hal_pin_dir_t dir, const char* name) {
        if (ok()) {
            note(hal_pin_u32_newf(dir, pin, component_, "%s", full(name, -1)), name, -1);
        }
    }
    void real(hal_float_t** pin, hal_pin_dir_t dir, const char* name, int index = -1) {
        if (ok()) {
            note(hal_pin_float_newf(dir, pin, component_, "%s", full(name, index)), name, index);
        }
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    // NAME.base, with -x/-y/-z for an axis (index 0-2 and base ending in '-'), or the number
    // given as two digits (base ending in '-', index from 1).
    const char* full(const char* base, int index) {
        if (index < 0) {
            std::snprintf(buffer_, sizeof buffer_, "%s.%s", prefix_.c_str(), base);
        } else if (std::strcmp(base, "input-") == 0 || std::strcmp(base, "output-") == 0) {
            // Index 1 of "input-" gives "sarnel.0.input-01". A new numbered group must be added to
            // this test, or its index would go to kAxis, which holds only 0 to 2.
            std::snprintf(buffer_, sizeof buffer_, "%s.%s%02d", prefix_.c_str(), base, index);
        } else {
            std::snprintf(buffer_, sizeof buffer_, "%s.%s%c", prefix_.c_str(), base, kAxis[index]);
        }
        // The text lasts only until the next call, which overwrites the same buffer.
        return buffer_;
    }
    void note(int result, const char* base, int index) {
        if (result != 0) {
            error_ = std::string("HAL refused the pin ") + full(base, index) + " (error " +
                     std::to_string(result) + (result == -EINVAL ? ": the name is in use or too long)" : ")");
        }
    }

    int component_;
    const std::string& prefix_;
    // Larger than HAL's limit, so an overlong name is still overlong when HAL sees it, not cut to
    // one that fits.
    char buffer_[HAL_NAME_LEN + 16];
    std::string error_;
};

} // namespace

Pins* create_pins(int component, const std::string& name, std::string& error) {
    auto* pins = static_cast<Pins*>(hal_malloc(sizeof(Pins)));
    if (!pins) {
        error = "HAL has no memory left for the pins of " + name;
        return nullptr;
    }
    std::memset(pins, 0, sizeof(Pins));
    Maker m(component, name);
    for (int a = 0; a < 3; ++a) {
        m.s32(&pins->counts[a], HAL_OUT, "counts-", a);
    }
    for (int a = 0; a < 3; ++a) {
        m.real(&pins->position[a], HAL_OUT, "position-", a);
    }
    for (int a = 0; a < 3; ++a) {
        m.real(&pins->latched[a], HAL_OUT, "latched-", a);
    }
    m.u32(&pins->latch_count, HAL_OUT, "latch-count");
    m.bit(&pins->probe, HAL_OUT, "probe");
    for (int a = 0; a < 3; ++a) {
        m.bit(&pins->searching[a], HAL_OUT, "searching-", a);
    }
    for (int a = 0; a < 3; ++a) {
        m.bit(&pins->found[a], HAL_OUT, "found-", a);
    }
    for (int i = 0; i < 16; ++i) {
        m.bit(&pins->input[i], HAL_OUT, "input-", i + 1);
    }
    m.bit(&pins->card_ok, HAL_OUT, "card-ok");
    m.real(&pins->data_age, HAL_OUT, "data-age");
    m.u32(&pins->errors, HAL_OUT, "errors");
    m.u32(&pins->heartbeat, HAL_OUT, "heartbeat");
    for (int i = 0; i < 8; ++i) {
        m.bit(&pins->output[i], HAL_IN, "output-", i + 1);
    }
    m.bit(&pins->latch_ack, HAL_IN, "latch-ack");
    for (int a = 0; a < 3; ++a) {
        // The longest name here: ".position-scale-x" adds 17 characters, so an instance name of 30
        // gives 47.
        m.real(&pins->position_scale[a], HAL_IN, "position-scale-", a);
    }
    for (int a = 0; a < 3; ++a) {
        m.s32(&pins->preset[a], HAL_IN, "preset-", a);
    }
    m.bit(&pins->preset_trigger, HAL_IN, "preset-trigger");
    // One check is enough, as the Maker keeps the first error and skips the rest. Pins made before
    // it stay with the component until hal_exit.
    if (!m.ok()) {
        error = m.error();
        return nullptr;
    }
    // Written through pointers HAL filled in, so only after every creation succeeded; until then
    // some may be null.
    for (int a = 0; a < 3; ++a) {
        *pins->position_scale[a] = 1.0;
    }
    // Must be saved before any link: taken later, it would hold the signal's address and
    // latch_ack_linked would answer false.
    pins->latch_ack_unlinked = pins->latch_ack;
    return pins;
}

// The volatile read loads the pointer from shared memory at each call, so a link made while the
// component runs is noticed.
bool latch_ack_linked(const Pins& pins) {
    // halcmd's net and unlinkp rewrite the pointer from another process.
    hal_bit_t* const now = *static_cast<hal_bit_t* const volatile*>(&pins.latch_ack);
    // Compares addresses, not values: a linked signal that is FALSE still counts as linked.
    return now != pins.latch_ack_unlinked;
}

} // namespace sarnel_hal
