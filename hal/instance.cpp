// The poll thread of one card: the keeper opens and reads it at the rate; presets, outputs and events here.
#include "instance.h"

#include <cstdio>

#include "result_text.h"
#include "scale.h"
#include "steady_rate.h"

namespace sarnel_hal {

namespace {

// Ties one card to its HAL pins through callbacks from the poll thread. polled() compares the
// card's outputs with the confirmed ones, round_done() steps the probe events and fills the pins,
// and between_polls() writes the presets and outputs the pins ask for. outputs_known_ links them:
// while it is false, write_requests() writes the outputs even if the pins have not changed. The
// pins are used without a check, so attach() has to come before start().
constexpr char kAxis[3] = {'x', 'y', 'z'};

// The high four bits pick the first digit and the low four the second: 165 gives 10 and 5, so
// "0xA5".
std::string hex(std::uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

} // namespace

Instance::Instance(const sarnel_common::CardChoice& card, const Options& options, sarnel_common::Log& log)
    : outputs_on_exit_(options.outputs_on_exit), log_(log), keeper_(card, options.keeper, log),
      thread_(*this, log) {
    thread_.add(keeper_);
    // The link's rate comes from the uri, so a card absent at start is polled at the capped rate too.
    thread_.set_rate(options.rate, options.rate_option);
}

Instance::~Instance() {
    stop();
}

void Instance::start() {
    // Set before the thread starts, as publish() counts data_age from it until there is a sample.
    start_ns_ = sarnel_common::monotonic_ns();
    thread_.start([this] { finish(); });
}

void Instance::stop() {
    thread_.stop();
}

void Instance::polled(sarnel_common::CardKeeper& keeper, int result, sarnel_common::CardChange) {
    // opened_ is not cleared again, so this marks the first opening; a card that comes back later
    // is left to the comparison below.
    if (!opened_ && keeper.card()) {
        opened_ = true;
        outputs_known_ = false; // written at the next poll, whatever they were
        log("card open at " + keeper.uri());
    }
    if (result != SARNEL_OK || !keeper.writable()) {
        return;
    }
    // Outputs that differ from the pins (a card that restarted) are written again at the next poll.
    const std::uint8_t on_card = keeper.sample().outputs;
    if (outputs_known_ && on_card != outputs_) {
        // Logged once per drift: outputs_drifted_ stays set through the rewriting until a poll
        // finds the outputs equal. With 0x05 confirmed and 0x00 read twice in a row, the card is
        // written twice but one line is logged.
        if (!outputs_drifted_) {
            log("outputs " + hex(on_card) + " on the card instead of " + hex(outputs_) +
                ": writing them again");
        }
        outputs_drifted_ = true;
        outputs_known_ = false;
    } else if (outputs_known_) {
        outputs_drifted_ = false;
    }
}

void Instance::round_done(std::int64_t woke_ns, std::int64_t) {
    // Comes before publish(), so that an event taken now reaches the pins in the same round.
    step_latches();
    publish(woke_ns);
}

bool Instance::between_polls(std::int64_t) {
    write_requests();
    return true;
}

void Instance::write_requests() {
    const bool trigger = *pins_->preset_trigger;
    const bool rising = trigger && !last_trigger_;
    // The edge is used up even when the card is lost, so a trigger that stays on presets nothing
    // once the card is back; it has to go off and on again.
    last_trigger_ = trigger;
    sarnel_card* const card = keeper_.card();
    const bool up = card && keeper_.ok();
    if (rising) {
        if (!keeper_.writable()) {
            log("preset-trigger with --shared: nothing preset");
        } else if (!up) {
            log("preset-trigger while the card is lost: nothing preset");
            ++write_failures_;
        } else {
            for (int axis = 0; axis < 3; ++axis) {
                // An axis that fails does not keep the others from being preset, so one trigger
                // can add up to three failures.
                const int result = sarnel_preset(card, axis, *pins_->preset[axis]);
                if (result != SARNEL_OK) {
                    log(std::string("preset of axis ") + kAxis[axis] + ": " + sarnel_strerror(result));
                    ++write_failures_;
                }
            }
        }
    }
    // Output pin i becomes bit i: pins 0 and 3 on give 0x09.
    std::uint8_t wanted = 0;
    for (int i = 0; i < 8; ++i) {
        if (*pins_->output[i]) {
            wanted = static_cast<std::uint8_t>(wanted | 1u << i);
        }
    }
    // While the card is lost the pins are not written. If they differ from outputs_ once it is
    // back, the write is made then.
    if (up && keeper_.writable() && (!outputs_known_ || wanted != outputs_)) {
        write_outputs(wanted);
    }
}

void Instance::write_outputs(std::uint8_t wanted) {
    const int result = sarnel_write_outputs_confirmed(keeper_.card(), wanted);
    if (result == SARNEL_OK) {
        outputs_ = wanted;
        outputs_known_ = true;
        if (outputs_failing_) {
            log("outputs written");
        }
        outputs_failing_ = false;
        return;
    }
    if (!outputs_failing_) {
        log("writing outputs " + hex(wanted) + ": " + sarnel_strerror(result) +
            "; written again at each poll");
    }
    outputs_failing_ = true;
    // After a failed write the card may hold the old outputs or the new ones, so the next write
    // goes out even if the pins return to outputs_.
    outputs_known_ = false;
    ++write_failures_;
}

void Instance::step_latches() {
    // Called each round, also with no event queued, because ready() has to see every state of
    // latch-ack to find its edges. The event is taken from the keeper after that, so one that must
    // wait stays in the queue.
    if (!latches_.ready(latch_ack_linked(*pins_), *pins_->latch_ack)) {
        return;
    }
    sarnel_common::ProbeEvent taken;
    if (keeper_.next_event(taken)) {
        LatchEvent event;
        for (int axis = 0; axis < 3; ++axis) {
            event.counts[axis] = taken.values[axis];
        }
        latches_.show(event);
    }
}

// position and latched both use the scale read in this round, so a new scale also moves an event
// latched earlier: 5000 counts are 5 at scale 1000 and 2.5 at 2000.
void Instance::publish(std::int64_t now_ns) {
    const sarnel_sample& sample = keeper_.sample();
    const LatchEvent& shown = latches_.shown();
    for (int axis = 0; axis < 3; ++axis) {
        const double given = *pins_->position_scale[axis];
        const double scale = usable_scale(given);
        // True when the scale turns unusable or usable again, so each such change is logged once
        // and not at every poll.
        if ((scale != given) != scale_warned_[axis]) {
            scale_warned_[axis] = scale != given;
            if (scale_warned_[axis]) {
                char text[64];
                std::snprintf(text, sizeof text, "position-scale-%c is %g: dividing by 1 until it is set",
                              kAxis[axis], given);
                log(text);
            }
        }
        *pins_->counts[axis] = sample.counts[axis];
        *pins_->position[axis] = sample.counts[axis] / scale;
        *pins_->latched[axis] = shown.counts[axis] / scale;
        *pins_->searching[axis] = (sample.status & SARNEL_STATUS_SEARCHING(axis)) != 0;
        *pins_->found[axis] = (sample.status & SARNEL_STATUS_FOUND(axis)) != 0;
    }
    *pins_->latch_count = latches_.count();
    *pins_->probe = (sample.status & SARNEL_STATUS_PROBE) != 0;
    for (int i = 0; i < 16; ++i) {
        *pins_->input[i] = (sample.inputs >> i & 1u) != 0;
    }
    *pins_->card_ok = keeper_.ok();
    // A sample_ns() of 0 stands for no sample yet, and the age then runs from start().
    const std::int64_t since = keeper_.sample_ns() ? keeper_.sample_ns() : start_ns_;
    *pins_->data_age = static_cast<double>(now_ns - since) / 1e9;
    *pins_->errors = static_cast<std::uint32_t>(keeper_.failed_polls()) + write_failures_;
    *pins_->heartbeat = ++heartbeat_;
}

void Instance::finish() {
    if (outputs_on_exit_ != OutputsOnExit::kOff || !keeper_.card() || !keeper_.writable()) {
        return;
    }
    // No poll follows to repeat this, so a failure is logged and left at that.
    const int result = sarnel_write_outputs_confirmed(keeper_.card(), 0);
    if (result == SARNEL_OK) {
        log("outputs written off");
    } else {
        log(std::string("writing the outputs off: ") + sarnel_strerror(result));
    }
}

void Instance::log(const std::string& line) {
    log_.warn(keeper_.name() + ": " + line);
}

} // namespace sarnel_hal
