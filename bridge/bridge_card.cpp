// One card of the bridge on the card keeper: what its polls found, its probe events and its queued
// commands, run in the time between polls. The card group holding it makes these calls.
#include "bridge_card.h"

#include <algorithm>

#include "capture_file.h"
#include "command_run.h"
#include "payloads.h"
#include "steady_rate.h"

namespace sarnel_mqtt {

namespace {

using sarnel_common::CardChange;
using std::chrono::milliseconds;

// Commands still waiting, not the one being run: run_commands() takes a command off the queue
// before it calls the card.
constexpr std::size_t kCommandQueue = 16;  // commands waiting for the card's link
constexpr milliseconds kCommandWait{1000}; // longer than this in the queue: refused

} // namespace

BridgeCard::BridgeCard(CardSettings settings, Outbox& outbox, Log& log, sarnel_common::CaptureFile* capture)
    : settings_(std::move(settings)), outbox_(outbox), log_(log),
      keeper_(settings_.choice, settings_.keeper, log) {
    // The capture fills in the trace callback and its user pointer through a library options
    // struct; they are passed on to the keeper here, ahead of open_first().
    if (capture) {
        sarnel_options options{};
        options.size = sizeof options;
        capture->attach(settings_.choice.uri, options);
        keeper_.set_trace(options.trace, options.trace_user);
    }
    // CardGroup casts this pointer back to a BridgeCard in its callbacks, so the object must stay
    // at one address for as long as the keeper is polled.
    keeper_.set_user(this);
    // A rate of 50 gives a 20 ms period. Rates below 1 count as 1, which keeps the division away
    // from zero and the period at 1 s at most.
    period_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(settings_.rate, 1.0)));
    // Without a rate ha_period_ stays zero, which publish_ha_state() takes as switched off.
    if (settings_.ha_rate > 0)
        ha_period_ = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / settings_.ha_rate));
}

int BridgeCard::open_first() {
    // A card that does not open is the keeper's to try again and to call lost by its rule.
    const int result = keeper_.open_at_start();
    if (result == SARNEL_OK)
        opened();
    return result;
}

// Runs at each change to online, from open_first() or polled(). Firmware and lights are read here
// and not at each poll. A card that lacks a request or fails it still goes online, and that
// retained value is left as it was.
void BridgeCard::opened() {
    sarnel_card* card = keeper_.card();
    std::uint8_t arm = 0;
    std::uint8_t fpga = 0;
    if (sarnel_has(card, SARNEL_CMD_READ_FIRMWARE) && sarnel_read_firmware(card, &arm, &fpga) == SARNEL_OK)
        outbox_.set_retained(Retained::kFirmware, firmware_json(arm, fpga));
    Lights lights{};
    if (sarnel_has(card, SARNEL_CMD_READ_LIGHTS) && sarnel_read_lights(card, lights.data()) == SARNEL_OK) {
        ha_.lights = lights;
        outbox_.set_retained(Retained::kLights, lights_json(lights));
        // Marks the state as due without sending it: the next good poll publishes it together with
        // fresh counts and ports.
        ha_changed_ = true;
    }
    outbox_.set_retained(Retained::kState, "online");
    outbox_.set_retained(Retained::kAvailability, "online");
    online_ = true;
    // After a loss this line is not logged again; lost_reported_ is cleared below so that a later
    // opening without a loss before it would be.
    if (!lost_reported_)
        log_.detail("card " + name() + ": answered on " + settings_.choice.uri);
    lost_reported_ = false;
}

// online_ goes false before the queue is emptied, so that submit() turns new commands away while
// the waiting ones are refused.
void BridgeCard::lose() {
    online_ = false;
    lost_reported_ = true;
    outbox_.set_retained(Retained::kState, "card-lost");
    outbox_.set_retained(Retained::kAvailability, "offline");
    refuse_queued("card not answering");
}

// A refusal here is the returned text alone; nothing reaches the outbox. Once a command is queued,
// its outcome goes out through run_commands() or refuse().
std::string BridgeCard::submit(const Command& command, const std::string& topic, const std::string& payload,
                               const Reply& reply) {
    if (!keeper_.writable())
        return "the bridge only reads this card (--shared)";
    if (!online_)
        return "card not answering";
    std::lock_guard lock(queue_mutex_);
    if (queue_.size() >= kCommandQueue)
        return "too many commands waiting: the card's link carries no more";
    // The payload is kept, cut to 64 bytes, to be quoted in an error; the parsed command is what
    // runs. The time stamp starts the kCommandWait limit.
    queue_.push_back(Queued{command, topic, payload.substr(0, 64), Clock::now(), reply});
    return {};
}

void BridgeCard::refuse(const Queued& q, const std::string& why) {
    outbox_.add_error(command_error_json(q.topic, q.payload, why));
    outbox_.add_response(Response{q.reply.topic, q.reply.correlation, why});
}

void BridgeCard::refuse_queued(const std::string& why) {
    std::deque<Queued> refused;
    {
        // The queue is swapped out under the lock and answered after it, so that submit() on the
        // MQTT thread does not wait while the errors are built.
        std::lock_guard lock(queue_mutex_);
        refused.swap(queue_);
    }
    for (const Queued& q : refused)
        refuse(q, why);
}

// The first call publishes everything, since the last_ values mean nothing until ports_known_ is
// set. After that status, inputs and outputs are compared separately.
bool BridgeCard::publish_ports(std::uint32_t status, std::uint16_t inputs, std::uint8_t outputs) {
    const bool first = !ports_known_;
    const bool changed =
        first || status != last_status_ || inputs != last_inputs_ || outputs != last_outputs_;
    ports_known_ = true;
    if (first || status != last_status_)
        outbox_.set_retained(Retained::kStatus, status_json(status));
    if (first || inputs != last_inputs_) {
        outbox_.set_retained(Retained::kInputs, port_json(inputs));
        // Input k is bit k - 1: inputs of 0x0005 give 1 for inputs 1 and 3 and 0 for the others.
        // One changed bit sets all input slots again.
        for (std::size_t k = 1; k <= kInputCount; ++k)
            outbox_.set_retained(input_slot(k), bit_payload((inputs >> (k - 1)) & 1u));
    }
    if (first || outputs != last_outputs_) {
        outbox_.set_retained(Retained::kOutputs, port_json(outputs));
        for (std::size_t k = 1; k <= kOutputCount; ++k)
            outbox_.set_retained(output_slot(k), bit_payload((outputs >> (k - 1)) & 1u));
    }
    last_status_ = status;
    last_inputs_ = inputs;
    last_outputs_ = outputs;
    return changed;
}

// Sends when `now` is set, when a change is waiting or when the period is up. With a 100 ms period
// and ha_next_ at 1000 ms, a call at 1020 moves it to 1100, so lateness does not add up; a call at
// 1250 moves it to 1350, so missed steps are not made up in a burst.
void BridgeCard::publish_ha_state(bool now) {
    if (ha_period_ == Clock::duration::zero())
        return;
    const auto at = Clock::now();
    if (!now && !ha_changed_ && at < ha_next_)
        return;
    ha_changed_ = false;
    // Its own rate on absolute steps; a bit change goes at once and does not move them.
    if (at >= ha_next_)
        ha_next_ = at - ha_next_ < ha_period_ ? ha_next_ + ha_period_ : at + ha_period_;
    outbox_.set_retained(Retained::kHaState, ha_state_json(ha_, settings_.resolution));
}

void BridgeCard::publish_sample(const sarnel_sample& sample) {
    const double t = unix_seconds(sample.request_ns);
    outbox_.add_positions(Position{t, {sample.counts[0], sample.counts[1], sample.counts[2]}});
    const bool bits = publish_ports(sample.status, sample.inputs, sample.outputs);
    // The whole of ha_ is filled before publish_ha_state(), so a state sent for a changed bit
    // carries the counts of the same sample.
    ha_.counts = {sample.counts[0], sample.counts[1], sample.counts[2]};
    ha_.status = sample.status;
    ha_.inputs = sample.inputs;
    ha_.outputs = sample.outputs;
    publish_ha_state(bits);
}

void BridgeCard::publish_events() {
    // The keeper took each event once, after its re-arm was confirmed.
    sarnel_common::ProbeEvent e;
    while (keeper_.next_event(e)) {
        LatchEvent event;
        event.t = unix_seconds(e.time_ns);
        event.counts = {e.values[0], e.values[1], e.values[2]};
        event.extra = {e.values[3], e.values[4], e.values[5]};
        // The outbox assigns the sequence number, so the event is copied to ha_.latch after it has
        // been added.
        event.seq = outbox_.add_latch(event);
        ha_.latch = event;
        publish_ha_state(true);
    }
}

// An opening is handled before the sample, so that "online" and the lights are set before the
// first counts. A failed poll that is not yet kLost leaves online_ and the queue alone.
void BridgeCard::polled(int result, CardChange change) {
    if (result == SARNEL_OK && !online_)
        opened(); // up, or back

    if (change == CardChange::kLost)
        lose();
    if (result == SARNEL_OK) {
        publish_sample(keeper_.sample());
        publish_events();
    } else if (!online_) {
        // A submit() that saw online_ true just before lose() may queue its command just after the
        // queue was emptied; the next failed poll refuses it here.
        refuse_queued("card not answering");
    }
}

void BridgeCard::between_polls(std::int64_t deadline_ns) {
    if (online_ && keeper_.card()) {
        // The deadline is on the loop's clock, run_commands() compares on Clock: the time left is
        // carried over, not the time point. When the poll is already due it is zero or negative,
        // and then no command is run.
        const std::int64_t left = deadline_ns - sarnel_common::monotonic_clock().now_ns();
        run_commands(Clock::now() + std::chrono::nanoseconds(left));
        // Wakes the MQTT thread for the command results now, without waiting for the next
        // round_done().
        outbox_.notify();
    }
}

// Oldest first, one at a time, until the queue is empty or the front command no longer fits before
// the deadline.
void BridgeCard::run_commands(Clock::time_point deadline) {
    for (;;) {
        Queued q;
        {
            std::lock_guard lock(queue_mutex_);
            if (queue_.empty())
                return;
            const auto now = Clock::now();
            // A command past its wait skips the time check, because refusing it takes no time on
            // the link. For the others, at a 20 ms period and a last command of 14 ms, `need` is
            // 10 ms: without that cap one slow command could keep the next from ever fitting.
            if (now - queue_.front().since <= kCommandWait) {
                // The poll keeps its rate: a command runs only when the time it took last
                // (at most half a period) still fits before the next poll.
                const auto need = std::min<Clock::duration>(last_command_, period_ / 2);
                if (now + need >= deadline)
                    return;
            }
            // Taken out under the lock and run without it, so that submit() is not held up by a
            // card call.
            q = std::move(queue_.front());
            queue_.pop_front();
        }
        const auto started = Clock::now();
        if (started - q.since > kCommandWait) {
            refuse(q, "the card's link had no time for it within 1 s");
            continue;
        }
        std::optional<Lights> lights;
        const int result = run_command(keeper_.card(), q.command, settings_.confirm, lights);
        // Failed commands count too: one that ran into a timeout makes the next wait for a longer
        // gap.
        last_command_ = Clock::now() - started;
        // Filled when run_command() knows the card's levels; otherwise the levels published last
        // stay.
        if (lights) {
            ha_.lights = lights;
            outbox_.set_retained(Retained::kLights, lights_json(*lights));
            publish_ha_state(true);
        }
        if (result == SARNEL_OK) {
            log_.detail("command " + q.topic + " carried out");
            outbox_.add_response(Response{q.reply.topic, q.reply.correlation, "ok"});
        } else {
            log_.detail("command " + q.topic + " failed: " + sarnel_strerror(result));
            refuse(q, sarnel_strerror(result));
        }
    }
}

} // namespace sarnel_mqtt
