// The simulated card's state and its time-driven events (probe presses, reference marks).
#include "card_model.h"

#include <algorithm>
#include <limits>

#include "card_motion.h"

namespace cardsim {

namespace {
constexpr Millis kNever = std::numeric_limits<Millis>::max();
constexpr Millis kInputStep = 500; // the walking input pattern moves on every half second
} // namespace

CardModel::CardModel(const Clock& clock, CardConfig config)
    : clock_(clock), config_(config), origin_(clock.now_ms()) {
    if (config_.probe_period > 0) {
        config_.probe_press =
            std::clamp<Millis>(config_.probe_press, 1, std::max<Millis>(1, config_.probe_period / 2));
    }
}

Millis CardModel::now() const {
    return std::max(last_, clock_.now_ms() - origin_);
}

std::int32_t CardModel::count_at(int axis, Millis t) const {
    const std::uint32_t motion = config_.moving ? static_cast<std::uint32_t>(axis_motion(axis, t)) : 0;
    return static_cast<std::int32_t>(axes_[axis].offset + motion);
}

Counts CardModel::counts_at(Millis t) const {
    return {count_at(0, t), count_at(1, t), count_at(2, t)};
}

// Presses start half a period in, then once per period.
Millis CardModel::next_press_after(Millis t) const {
    const Millis period = config_.probe_period;
    if (period <= 0) {
        return kNever;
    }
    const Millis first = period / 2;
    if (t < first) {
        return first;
    }
    return first + ((t - first) / period + 1) * period;
}

bool CardModel::pressed_at(Millis t) const {
    const Millis period = config_.probe_period;
    const Millis first = period / 2;
    if (period <= 0 || t < first) {
        return false;
    }
    return (t - first) % period < config_.probe_press;
}

void CardModel::zero_counter_at(int axis, Millis t) {
    const std::uint32_t motion = config_.moving ? static_cast<std::uint32_t>(axis_motion(axis, t)) : 0;
    axes_[axis].offset = 0u - motion;
}

void CardModel::advance() {
    const Millis target = now();
    for (;;) {
        // The earliest event due in (last_, target]; ties go to the reference marks first.
        Millis when = kNever;
        int which = -1; // 0-2: reference mark of that axis, 3: probe press, 4: probe release
        for (int a = 0; a < 3; ++a) {
            if (axes_[a].searching && axes_[a].search_end < when) {
                when = axes_[a].search_end;
                which = a;
            }
        }
        if (armed_) {
            const Millis press = next_press_after(last_);
            if (press < when) {
                when = press;
                which = 3;
            }
        }
        if (release_pending_ && release_at_ < when) {
            when = release_at_;
            which = 4;
        }
        if (which < 0 || when > target) {
            break;
        }
        when = std::max(when, last_);
        if (which < 3) {
            axes_[which].searching = false;
            axes_[which].found = true;
            zero_counter_at(which, when); // the mark is the axis's zero
        } else if (which == 3) {
            latch_ = counts_at(when);
            latched_ = true;
            armed_ = false;
            release_pending_ = true;
            release_at_ = when + config_.probe_press;
        } else {
            latch_ext_ = counts_at(when);
            release_pending_ = false;
        }
        last_ = when;
    }
    last_ = target;
}

Counts CardModel::counts() {
    advance();
    return counts_at(last_);
}

bool CardModel::preset(int axis, std::int32_t value) {
    if (axis < 0 || axis > 2) {
        return false;
    }
    advance();
    const std::uint32_t motion = config_.moving ? static_cast<std::uint32_t>(axis_motion(axis, last_)) : 0;
    axes_[axis].offset = static_cast<std::uint32_t>(value) - motion;
    return true;
}

std::uint32_t CardModel::status() {
    advance();
    std::uint32_t word = latched_ ? kLatchFlags : 0;
    if (pressed_at(last_)) {
        word |= kProbeActive;
    }
    for (int a = 0; a < 3; ++a) {
        if (axes_[a].searching) {
            word |= 1u << (kSearchShift + a);
        }
        if (axes_[a].found) {
            word |= 1u << (kFoundShift + a);
        }
    }
    return word;
}

Counts CardModel::latch_values() {
    advance();
    return latch_;
}

Counts CardModel::latch_ext_values() {
    advance();
    return latch_ext_;
}

void CardModel::reset_latch() {
    advance();
    latched_ = false;
    armed_ = true;
}

bool CardModel::start_search(int axis) {
    if (axis < 0 || axis > 2) {
        return false;
    }
    advance();
    axes_[axis].searching = true;
    axes_[axis].found = false;
    axes_[axis].search_end = last_ + std::max<Millis>(config_.search_time, 1);
    return true;
}

bool CardModel::cancel_search(int axis) {
    if (axis < 0 || axis > 2) {
        return false;
    }
    advance();
    axes_[axis].searching = false;
    return true;
}

void CardModel::start_all_searches() {
    for (int a = 0; a < 3; ++a) {
        start_search(a);
    }
}

void CardModel::cancel_all_searches() {
    for (int a = 0; a < 3; ++a) {
        cancel_search(a);
    }
}

std::uint16_t CardModel::inputs() {
    advance();
    return static_cast<std::uint16_t>(1u << (last_ / kInputStep % 16));
}

bool CardModel::set_output(int number, bool on) {
    if (number < 1 || number > 8) {
        return false;
    }
    const auto bit = static_cast<std::uint8_t>(1u << (number - 1));
    outputs_ = static_cast<std::uint8_t>(on ? outputs_ | bit : outputs_ & ~bit);
    return true;
}

void CardModel::reset() {
    advance();
    for (int a = 0; a < 3; ++a) {
        axes_[a] = Axis{};
        zero_counter_at(a, last_);
    }
    latched_ = false;
    armed_ = true;
    release_pending_ = false;
    latch_ = {};
    latch_ext_ = {};
    outputs_ = 0;
    lights_ = {};
    settings_ = {};
}

} // namespace cardsim
