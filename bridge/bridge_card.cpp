// One card of the bridge: its link (opened again while it does not answer), what its polls found,
// its probe events and its queued commands. The poll group holding the card makes these calls.
#include "bridge_card.h"

#include <algorithm>

#include "capture_file.h"
#include "command_run.h"
#include "payloads.h"

namespace sarnel_mqtt {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLostAfter{1000};     // no answer for this long, and ...
constexpr int kLostAfterFailures = 3;        // ... this many failed polls in a row: the card is lost
constexpr milliseconds kLostPollPeriod{250}; // a lost card is polled at most this often
constexpr milliseconds kOpenPeriod{125};     // a card not opened yet is tried at most this often
constexpr std::size_t kCommandQueue = 16;    // commands waiting for the card's link
constexpr milliseconds kCommandWait{1000};   // longer than this in the queue: refused

} // namespace

BridgeCard::BridgeCard(CardSettings settings, Outbox& outbox, Log& log, sarnel_common::CaptureFile* capture)
    : settings_(std::move(settings)), outbox_(outbox), log_(log), capture_(capture),
      link_(sarnel_uri_link(settings_.uri.c_str())) {
    // A poll is one sample: the link's highest sample rate caps it.
    const int most = sarnel_uri_max_rate(settings_.uri.c_str());
    int rate = std::max(settings_.rate, 1);
    if (most > 0 && rate > most) {
        log_.warn("card " + settings_.name + ": --rate " + std::to_string(rate) +
                  " is more than its link carries; polling at " + std::to_string(most) + " per second");
        rate = most;
    }
    period_ = std::chrono::nanoseconds(1000000000L / rate);
    if (settings_.ha_rate > 0)
        ha_period_ = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / settings_.ha_rate));
}

BridgeCard::~BridgeCard() {
    sarnel_close(card_);
}

std::string BridgeCard::what(const std::string& doing, int result) const {
    return "card " + settings_.name + ": " + doing + " " + settings_.uri + ": " + sarnel_strerror(result);
}

int BridgeCard::open_card() {
    sarnel_options options{};
    options.size = sizeof options;
    options.timeout_ms = settings_.reply_timeout_ms;
    options.retries = settings_.retries;
    if (capture_)
        capture_->attach(settings_.uri, options);
    sarnel_card* card = nullptr;
    const int result = sarnel_open_with(settings_.uri.c_str(), &options, &card);
    if (result != SARNEL_OK)
        return result;
    card_ = card;
    // A latch left from before the start is no new event: clear it first. Should that fail, the
    // card API still takes no latch that was set before its first re-arm.
    const int rearmed = sarnel_rearm_latch(card_);
    if (rearmed != SARNEL_OK)
        log_.detail(what("clear the old latch of", rearmed));
    return SARNEL_OK;
}

int BridgeCard::open_first() {
    last_open_result_ = open_card();
    if (last_open_result_ == SARNEL_OK) {
        opened();
    } else if (last_open_result_ != SARNEL_E_INVALID && last_open_result_ != SARNEL_E_NOT_SERIAL) {
        lost_reported_ = true;
        outbox_.set_retained(Retained::state, "card-lost");
        outbox_.set_retained(Retained::availability, "offline");
        log_.warn(what("cannot open", last_open_result_) + "; trying again at each poll");
    }
    return last_open_result_;
}

bool BridgeCard::reopen() {
    const int result = open_card();
    if (result == SARNEL_OK) {
        opened();
        return true;
    }
    if (result != last_open_result_)
        log_.warn(what("cannot open", result) + "; trying again at each poll");
    last_open_result_ = result;
    return false;
}

void BridgeCard::opened() {
    failures_ = 0;
    last_answer_ = Clock::now();
    std::uint8_t arm = 0;
    std::uint8_t fpga = 0;
    if (sarnel_has(card_, SARNEL_CMD_READ_FIRMWARE) && sarnel_read_firmware(card_, &arm, &fpga) == SARNEL_OK)
        outbox_.set_retained(Retained::firmware, firmware_json(arm, fpga));
    Lights lights{};
    if (sarnel_has(card_, SARNEL_CMD_READ_LIGHTS) && sarnel_read_lights(card_, lights.data()) == SARNEL_OK) {
        ha_.lights = lights;
        outbox_.set_retained(Retained::lights, lights_json(lights));
        ha_changed_ = true;
    }
    outbox_.set_retained(Retained::state, "online");
    outbox_.set_retained(Retained::availability, "online");
    online_ = true;
    if (lost_reported_)
        log_.warn("card " + settings_.name + ": answers again");
    else
        log_.detail("card " + settings_.name + ": answered on " + settings_.uri);
    lost_reported_ = false;
}

BridgeCard::Clock::duration BridgeCard::wait() const {
    if (!card_)
        return std::max<Clock::duration>(period_, kOpenPeriod);
    return online_ ? period_ : std::max<Clock::duration>(period_, kLostPollPeriod);
}

std::string BridgeCard::submit(const Command& command, const std::string& topic, const std::string& payload,
                               const Reply& reply) {
    if (!online_)
        return "card not answering";
    std::lock_guard lock(queue_mutex_);
    if (queue_.size() >= kCommandQueue)
        return "too many commands waiting: the card's link carries no more";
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
        std::lock_guard lock(queue_mutex_);
        refused.swap(queue_);
    }
    for (const Queued& q : refused)
        refuse(q, why);
}

void BridgeCard::lose(const std::string& why) {
    online_ = false;
    lost_reported_ = true;
    outbox_.set_retained(Retained::state, "card-lost");
    outbox_.set_retained(Retained::availability, "offline");
    log_.warn("card " + settings_.name + ": stopped answering (" + why + ")");
    refuse_queued("card not answering");
}

bool BridgeCard::publish_ports(std::uint32_t status, std::uint16_t inputs, std::uint8_t outputs) {
    const bool first = !ports_known_;
    const bool changed =
        first || status != last_status_ || inputs != last_inputs_ || outputs != last_outputs_;
    ports_known_ = true;
    if (first || status != last_status_)
        outbox_.set_retained(Retained::status, status_json(status));
    if (first || inputs != last_inputs_) {
        outbox_.set_retained(Retained::inputs, port_json(inputs));
        for (std::size_t k = 1; k <= kInputCount; ++k)
            outbox_.set_retained(input_slot(k), bit_payload((inputs >> (k - 1)) & 1u));
    }
    if (first || outputs != last_outputs_) {
        outbox_.set_retained(Retained::outputs, port_json(outputs));
        for (std::size_t k = 1; k <= kOutputCount; ++k)
            outbox_.set_retained(output_slot(k), bit_payload((outputs >> (k - 1)) & 1u));
    }
    last_status_ = status;
    last_inputs_ = inputs;
    last_outputs_ = outputs;
    return changed;
}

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
    outbox_.set_retained(Retained::ha_state, ha_state_json(ha_, settings_.resolution));
}

bool BridgeCard::took(int result, const sarnel_sample& sample) {
    if (result != SARNEL_OK) {
        ++failures_;
        if (online_ && failures_ >= kLostAfterFailures && Clock::now() - last_answer_ >= kLostAfter)
            lose(sarnel_strerror(result));
        if (!online_)
            refuse_queued("card not answering");
        return false;
    }
    if (!online_)
        opened();
    failures_ = 0;
    last_answer_ = Clock::now();
    const double t = unix_seconds(sample.request_ns);
    outbox_.add_positions(Position{t, {sample.counts[0], sample.counts[1], sample.counts[2]}});
    const bool bits = publish_ports(sample.status, sample.inputs, sample.outputs);
    ha_.counts = {sample.counts[0], sample.counts[1], sample.counts[2]};
    ha_.status = sample.status;
    ha_.inputs = sample.inputs;
    ha_.outputs = sample.outputs;
    publish_ha_state(bits);
    return true;
}

void BridgeCard::take_probe_event(const sarnel_sample& sample) {
    // A probe event is taken once: only after its re-arm was confirmed; until then the next
    // poll sees the same flags and tries again.
    std::int32_t values[6] = {};
    int taken = 0;
    const int probe = sarnel_take_probe_event(card_, sample.status, values, &taken);
    if (probe != SARNEL_OK) {
        log_.detail(what("take the probe event of", probe) + "; trying again at the next poll");
    } else if (taken) {
        LatchEvent event;
        event.t = unix_seconds(sample.request_ns);
        event.counts = {values[0], values[1], values[2]};
        event.extra = {values[3], values[4], values[5]};
        event.seq = outbox_.add_latch(event);
        ha_.latch = event;
        publish_ha_state(true);
    }
}

void BridgeCard::run_commands(Clock::time_point deadline) {
    for (;;) {
        Queued q;
        {
            std::lock_guard lock(queue_mutex_);
            if (queue_.empty())
                return;
            const auto now = Clock::now();
            if (now - queue_.front().since <= kCommandWait) {
                // The poll keeps its rate: a command runs only when the time it took last
                // (at most half a period) still fits before the next poll.
                const auto need = std::min<Clock::duration>(last_command_, period_ / 2);
                if (now + need >= deadline)
                    return;
            }
            q = std::move(queue_.front());
            queue_.pop_front();
        }
        const auto started = Clock::now();
        if (started - q.since > kCommandWait) {
            refuse(q, "the card's link had no time for it within 1 s");
            continue;
        }
        std::optional<Lights> lights;
        const int result = run_command(card_, q.command, settings_.confirm, lights);
        last_command_ = Clock::now() - started;
        if (lights) {
            ha_.lights = lights;
            outbox_.set_retained(Retained::lights, lights_json(*lights));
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
