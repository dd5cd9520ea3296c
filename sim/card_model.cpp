// The simulated card's state and its time-driven events (probe presses, reference marks).
#include "card_model.h"

#include <algorithm>
#include <limits>

#include "card_motion.h"

namespace cardsim {

namespace {
// Simulates the card without a timer of its own: the state is valid for the model time `last`, and
// Advance() steps it through the marks, presses and releases that have come due since. Methods
// whose result depends on time call Advance() first, then read or change the state at `last`. A
// running count is not stored but worked out as the axis's offset plus its motion, so zeroing or
// presetting an axis only rewrites the offset.
constexpr Millis kNever = std::numeric_limits<Millis>::max();
constexpr Millis kInputStep = 500; // the walking input pattern moves on every half second
} // namespace

CardModel::CardModel(const Clock& source, CardConfig cardConfig)
    : clock(source), config(cardConfig), origin(source.Now_Ms()) {
    // A press lasts from 1 ms to half a period: a period of 500 cuts 400 down to 250. The inner
    // max keeps the upper bound from falling below the lower one, which std::clamp requires.
    if (config.probePeriod > 0) {
        config.probePress =
            std::clamp<Millis>(config.probePress, 1, std::max<Millis>(1, config.probePeriod / 2));
    }
}

// Taking the larger value keeps model time from running backwards.
Millis CardModel::Now() const {
    return std::max(last, clock.Now_Ms() - origin);
}

std::int32_t CardModel::Count_At(int axis, Millis t) const {
    // Unsigned arithmetic wraps where signed would overflow: offset 12 with motion -5 still gives
    // 7.
    const std::uint32_t motion = config.moving ? static_cast<std::uint32_t>(Axis_Motion(axis, t)) : 0;
    return static_cast<std::int32_t>(axes[axis].offset + motion);
}

Counts CardModel::Counts_At(Millis t) const {
    return {Count_At(0, t), Count_At(1, t), Count_At(2, t)};
}

// Presses start half a period in, then once per period.
Millis CardModel::Next_Press_After(Millis t) const {
    const Millis period = config.probePeriod;
    if (period <= 0) {
        return kNever;
    }
    const Millis first = period / 2;
    if (t < first) {
        return first;
    }
    // The result is strictly later than t, so a press just handled is not found again: with period
    // 3000, t = 1499 gives 1500 and t = 1500 gives 4500.
    return first + ((t - first) / period + 1) * period;
}

bool CardModel::Pressed_At(Millis t) const {
    const Millis period = config.probePeriod;
    const Millis first = period / 2;
    if (period <= 0 || t < first) {
        return false;
    }
    // With period 3000 and press 400 the probe is down from 1500 to 1899 and up at 1900.
    return (t - first) % period < config.probePress;
}

void CardModel::Zero_Counter_At(int axis, Millis t) {
    const std::uint32_t motion = config.moving ? static_cast<std::uint32_t>(Axis_Motion(axis, t)) : 0;
    axes[axis].offset = 0u - motion;
}

void CardModel::Advance() {
    const Millis target = Now();
    for (;;) {
        // The earliest event due in (last, target]; ties go to the reference marks first.
        Millis when = kNever;
        int which = -1; // 0-2: reference mark of that axis, 3: probe press, 4: probe release
        // The strict comparisons let the first candidate win a tie, so a mark due at the moment of
        // a press zeroes its axis before the latch is taken.
        for (int a = 0; a < 3; ++a) {
            if (axes[a].searching && axes[a].searchEnd < when) {
                when = axes[a].searchEnd;
                which = a;
            }
        }
        if (armed) {
            const Millis press = Next_Press_After(last);
            if (press < when) {
                when = press;
                which = 3;
            }
        }
        if (releasePending && releaseAt < when) {
            when = releaseAt;
            which = 4;
        }
        if (which < 0 || when > target) {
            break;
        }
        when = std::max(when, last);
        if (which < 3) {
            axes[which].searching = false;
            axes[which].found = true;
            Zero_Counter_At(which, when); // the mark is the axis's zero
        } else if (which == 3) {
            latch = Counts_At(when);
            latched = true;
            // Later presses leave the latch alone until Reset_Latch() arms the probe again.
            armed = false;
            releasePending = true;
            releaseAt = when + config.probePress;
        } else {
            latchExt = Counts_At(when);
            releasePending = false;
        }
        last = when;
    }
    // Moving on even without an event means presses that passed while disarmed are not latched
    // later.
    last = target;
}

Counts CardModel::Current_Counts() {
    Advance();
    return Counts_At(last);
}

bool CardModel::Preset(int axis, std::int32_t value) {
    if (axis < 0 || axis > 2) {
        return false;
    }
    Advance();
    const std::uint32_t motion = config.moving ? static_cast<std::uint32_t>(Axis_Motion(axis, last)) : 0;
    // Value 1000 at motion 300 stores offset 700, so the count reads 1000 now and moves on from
    // there.
    axes[axis].offset = static_cast<std::uint32_t>(value) - motion;
    return true;
}

std::uint32_t CardModel::Status() {
    Advance();
    std::uint32_t word = latched ? kLatchFlags : 0;
    if (Pressed_At(last)) {
        word |= kProbeActive;
    }
    for (int a = 0; a < 3; ++a) {
        if (axes[a].searching) {
            word |= 1u << (kSearchShift + a);
        }
        if (axes[a].found) {
            word |= 1u << (kFoundShift + a);
        }
    }
    return word;
}

Counts CardModel::Latch_Values() {
    Advance();
    return latch;
}

Counts CardModel::Latch_Ext_Values() {
    Advance();
    return latchExt;
}

void CardModel::Reset_Latch() {
    // A press already due is taken before the flags are cleared. A probe still held down does not
    // latch again, as only a later press start counts, but its pending release is still recorded.
    Advance();
    latched = false;
    armed = true;
}

bool CardModel::Start_Search(int axis) {
    if (axis < 0 || axis > 2) {
        return false;
    }
    Advance();
    axes[axis].searching = true;
    axes[axis].found = false;
    // At least 1 ms puts the mark after `last`, so a fresh search always shows as under way first.
    axes[axis].searchEnd = last + std::max<Millis>(config.searchTime, 1);
    return true;
}

bool CardModel::Cancel_Search(int axis) {
    if (axis < 0 || axis > 2) {
        return false;
    }
    // A mark that fell due before the cancel still counts as found and zeroes its axis.
    Advance();
    axes[axis].searching = false;
    return true;
}

void CardModel::Start_All_Searches() {
    for (int a = 0; a < 3; ++a) {
        Start_Search(a);
    }
}

void CardModel::Cancel_All_Searches() {
    for (int a = 0; a < 3; ++a) {
        Cancel_Search(a);
    }
}

std::uint16_t CardModel::Inputs() {
    Advance();
    // One input is on at a time: 1200 ms gives step 2, so 0x4, and the pattern repeats after 8 s.
    return static_cast<std::uint16_t>(1u << (last / kInputStep % 16));
}

bool CardModel::Set_Output(int number, bool on) {
    if (number < 1 || number > 8) {
        return false;
    }
    const auto bit = static_cast<std::uint8_t>(1u << (number - 1));
    outputs = static_cast<std::uint8_t>(on ? outputs | bit : outputs & ~bit);
    return true;
}

void CardModel::Reset() {
    Advance();
    for (int a = 0; a < 3; ++a) {
        axes[a] = Axis{};
        // The motion goes on through a reset, so the fresh offset of 0 would show the current
        // displacement instead of a zero count.
        Zero_Counter_At(a, last);
    }
    latched = false;
    armed = true;
    releasePending = false;
    latch = {};
    latchExt = {};
    outputs = 0;
    lights = {};
    settings = {};
}

} // namespace cardsim
