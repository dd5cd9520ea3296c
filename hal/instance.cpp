// The poll thread of one card: opens it, reads it at the rate, writes presets and outputs, steps events.
#include "instance.h"

#include <cstdarg>
#include <cstdio>

#include "scale.h"

namespace sarnel_hal {

namespace {

std::chrono::steady_clock::duration period_of(int rate) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(1000000000) / rate);
}

} // namespace

Instance::Instance(const CardSpec& spec, const Options& options, Pins* pins)
    : spec_(spec), requested_rate_(options.rate), outputs_on_exit_(options.outputs_on_exit), pins_(pins),
      period_(period_of(options.rate)), latches_(static_cast<std::size_t>(options.queue)) {
    open_options_.size = sizeof open_options_;
    open_options_.timeout_ms = options.timeout_ms;
    open_options_.retries = options.retries;
    // The link's rate comes from the uri, so a card absent at start is polled at the capped rate too.
    const int most = sarnel_uri_max_rate(spec_.uri.c_str());
    if (most > 0 && requested_rate_ > most) {
        log("warning: --rate %d is more than %s can give: polling at %d Hz", requested_rate_,
            spec_.uri.c_str(), most);
        period_ = period_of(most);
    }
}

Instance::~Instance() {
    stop();
    sarnel_close(card_);
}

void Instance::start() {
    thread_ = std::thread([this] { run(); });
}

void Instance::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Instance::run() {
    Clock::time_point next = Clock::now();
    last_good_ = next;
    for (;;) {
        poll();
        // Absolute deadlines; a poll that overran (a card not answering) skips the deadlines it missed.
        next += period_;
        const Clock::time_point now = Clock::now();
        if (next <= now) {
            next += ((now - next) / period_ + 1) * period_;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) {
            lock.unlock();
            finish();
            return;
        }
    }
}

void Instance::poll() {
    const bool was_answering = answering_;
    if (card_ || open_card()) {
        write_requests();
        read_card();
    } else {
        answering_ = false;
        last_trigger_ = *pins_->preset_trigger;
    }
    if (was_answering && !answering_) {
        log("card lost (%s): card-ok false, values held, data-age grows", sarnel_strerror(last_failure_));
    } else if (!was_answering && answering_ && ever_answered_) {
        log("card answers again");
    }
    ever_answered_ = ever_answered_ || answering_;
    latches_.step(latch_ack_linked(*pins_), *pins_->latch_ack);
    publish(Clock::now());
}

bool Instance::open_card() {
    sarnel_card* card = nullptr;
    const int result = sarnel_open_with(spec_.uri.c_str(), &open_options_, &card);
    if (result != SARNEL_OK) {
        if (last_failure_ != result) {
            log("cannot open %s (%s): card-ok false, opening it again at each poll", spec_.uri.c_str(),
                sarnel_strerror(result));
        }
        fail(result);
        return false;
    }
    card_ = card;
    // Whatever the card latched before this program ran is not an event of this session.
    const int rearm = sarnel_rearm_latch(card_);
    if (rearm != SARNEL_OK) {
        log("re-arming the probe latch: %s", sarnel_strerror(rearm));
        fail(rearm);
    }
    outputs_known_ = false;
    answering_ = true;
    log("card open at %s", spec_.uri.c_str());
    return true;
}

void Instance::write_requests() {
    const bool trigger = *pins_->preset_trigger;
    const bool rising = trigger && !last_trigger_;
    last_trigger_ = trigger;
    if (rising) {
        if (!answering_) {
            log("preset-trigger while the card is lost: nothing preset");
            fail(SARNEL_E_TIMEOUT);
        } else {
            for (int axis = 0; axis < 3; ++axis) {
                const int result = sarnel_preset(card_, axis, *pins_->preset[axis]);
                if (result != SARNEL_OK) {
                    log("preset of axis %c: %s", "xyz"[axis], sarnel_strerror(result));
                    fail(result);
                }
            }
        }
    }
    std::uint8_t wanted = 0;
    for (int i = 0; i < 8; ++i) {
        if (*pins_->output[i]) {
            wanted = static_cast<std::uint8_t>(wanted | 1u << i);
        }
    }
    if (answering_ && (!outputs_known_ || wanted != outputs_)) {
        const int result = sarnel_write_outputs_confirmed(card_, wanted);
        if (result == SARNEL_OK) {
            outputs_ = wanted;
            outputs_known_ = true;
            if (outputs_failing_) {
                log("outputs written");
            }
            outputs_failing_ = false;
        } else {
            if (!outputs_failing_) {
                log("writing outputs 0x%02X: %s; written again at each poll", wanted,
                    sarnel_strerror(result));
            }
            outputs_failing_ = true;
            outputs_known_ = false;
            fail(result);
        }
    }
}

void Instance::read_card() {
    sarnel_sample sample{};
    const int result = sarnel_read_sample(card_, &sample);
    if (result != SARNEL_OK) {
        answering_ = false;
        fail(result);
        return;
    }
    last_good_ = Clock::now();
    for (int axis = 0; axis < 3; ++axis) {
        counts_[axis] = sample.counts[axis];
    }
    status_ = sample.status;
    inputs_ = sample.inputs;
    answering_ = true;
    // Outputs that differ from the pins (a card that restarted) are written again at the next poll.
    if (outputs_known_ && sample.outputs != outputs_) {
        if (!outputs_drifted_) {
            log("outputs 0x%02X on the card instead of 0x%02X: writing them again", sample.outputs, outputs_);
        }
        outputs_drifted_ = true;
        outputs_known_ = false;
    } else if (outputs_known_) {
        outputs_drifted_ = false;
    }
    // The counts go out at once; the latch, which may take further round trips, follows.
    for (int axis = 0; axis < 3; ++axis) {
        *pins_->counts[axis] = counts_[axis];
        *pins_->position[axis] = counts_[axis] / usable_scale(*pins_->position_scale[axis]);
    }
    // A full queue leaves the event on the card, latched, until there is room.
    if (!latches_.full()) {
        std::int32_t values[6];
        int taken = 0;
        const int take = sarnel_take_probe_event(card_, status_, values, &taken);
        if (take != SARNEL_OK) {
            fail(take);
        } else if (taken) {
            LatchEvent event;
            for (int axis = 0; axis < 3; ++axis) {
                event.counts[axis] = values[axis];
            }
            latches_.push(event);
        }
    }
}

void Instance::publish(Clock::time_point now) {
    const LatchEvent& shown = latches_.shown();
    for (int axis = 0; axis < 3; ++axis) {
        const double given = *pins_->position_scale[axis];
        const double scale = usable_scale(given);
        if ((scale != given) != scale_warned_[axis]) {
            scale_warned_[axis] = scale != given;
            if (scale_warned_[axis]) {
                log("position-scale-%c is %g: dividing by 1 until it is set", "xyz"[axis], given);
            }
        }
        *pins_->counts[axis] = counts_[axis];
        *pins_->position[axis] = counts_[axis] / scale;
        *pins_->latched[axis] = shown.counts[axis] / scale;
        *pins_->searching[axis] = (status_ & SARNEL_STATUS_SEARCHING(axis)) != 0;
        *pins_->found[axis] = (status_ & SARNEL_STATUS_FOUND(axis)) != 0;
    }
    *pins_->latch_count = latches_.count();
    *pins_->probe = (status_ & SARNEL_STATUS_PROBE) != 0;
    for (int i = 0; i < 16; ++i) {
        *pins_->input[i] = (inputs_ >> i & 1u) != 0;
    }
    *pins_->card_ok = answering_;
    *pins_->data_age = std::chrono::duration<double>(now - last_good_).count();
    *pins_->errors = errors_;
    *pins_->heartbeat = ++heartbeat_;
}

void Instance::finish() {
    if (outputs_on_exit_ != OutputsOnExit::kOff || !card_) {
        return;
    }
    const int result = sarnel_write_outputs_confirmed(card_, 0);
    if (result == SARNEL_OK) {
        log("outputs written off");
    } else {
        log("writing the outputs off: %s", sarnel_strerror(result));
    }
}

void Instance::fail(int result) {
    ++errors_;
    last_failure_ = result;
}

void Instance::log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "sarnel-hal: %s: %s\n", spec_.name.c_str(), text);
}

} // namespace sarnel_hal
