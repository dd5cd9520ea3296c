// One card's thread: opens the card (again and again while it does not answer), polls it at
// absolute deadlines, takes its probe events, runs its queued commands in the time the poll
// leaves, and hands everything to the card's outbox.
#include "card_worker.h"

#include <algorithm>

#include "capture_file.h"
#include "command_run.h"
#include "payloads.h"

namespace sarnel_mqtt {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLostAfter{1000};     // no answer for this long, and ...
constexpr int kLostAfterFailures = 3;        // ... this many failed polls in a row: the card is lost
constexpr milliseconds kLostPollPeriod{250}; // a lost card is polled (or opened) at most this often
constexpr milliseconds kLongestSleep{100};   // a stop request is seen within this
constexpr std::size_t kCommandQueue = 16;    // commands waiting for the card's link
constexpr milliseconds kCommandWait{1000};   // longer than this in the queue: refused
// Exchanges per poll: the sample (positions, status), then inputs and outputs (one combined
// exchange over RS485, two over UDP). sarnel_max_rate counts the sample's two.
constexpr int kSampleExchanges = 2;

} // namespace

CardWorker::CardWorker(CardSettings settings, Outbox& outbox, Log& log, sarnel_common::CaptureFile* capture)
    : settings_(std::move(settings)), outbox_(outbox), log_(log), capture_(capture),
      period_(std::chrono::nanoseconds(1000000000L / std::max(settings_.rate, 1))) {}

CardWorker::~CardWorker() {
    stop();
    sarnel_close(card_);
}

std::string CardWorker::what(const std::string& doing, int result) const {
    return "card " + settings_.name + ": " + doing + " " + settings_.uri + ": " + sarnel_strerror(result);
}

int CardWorker::open_card() {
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
    const int exchanges = sarnel_link(card_) == SARNEL_LINK_RS485 ? 3 : 4;
    const int most = std::max(1, sarnel_max_rate(card_) * kSampleExchanges / exchanges);
    if (settings_.rate > most) {
        log_.warn("card " + settings_.name + ": --rate " + std::to_string(settings_.rate) +
                  " is more than its link carries; polling at " + std::to_string(most) + " per second");
        period_ = std::chrono::nanoseconds(1000000000L / most);
    }
    return SARNEL_OK;
}

int CardWorker::open_first() {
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

void CardWorker::opened() {
    failures_ = 0;
    last_answer_ = Clock::now();
    std::uint8_t arm = 0;
    std::uint8_t fpga = 0;
    if (sarnel_has(card_, SARNEL_CMD_READ_FIRMWARE) && sarnel_read_firmware(card_, &arm, &fpga) == SARNEL_OK)
        outbox_.set_retained(Retained::firmware, firmware_json(arm, fpga));
    outbox_.set_retained(Retained::state, "online");
    outbox_.set_retained(Retained::availability, "online");
    online_ = true;
    if (lost_reported_)
        log_.warn("card " + settings_.name + ": answers again");
    else
        log_.detail("card " + settings_.name + ": answered on " + settings_.uri);
    lost_reported_ = false;
}

void CardWorker::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void CardWorker::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::string CardWorker::submit(const Command& command, const std::string& topic, const std::string& payload) {
    if (!online_)
        return "card not answering";
    std::lock_guard lock(queue_mutex_);
    if (queue_.size() >= kCommandQueue)
        return "too many commands waiting: the card's link carries no more";
    queue_.push_back(Queued{command, topic, payload.substr(0, 64), Clock::now()});
    return {};
}

void CardWorker::refuse_queued(const std::string& why) {
    std::deque<Queued> refused;
    {
        std::lock_guard lock(queue_mutex_);
        refused.swap(queue_);
    }
    for (const Queued& q : refused)
        outbox_.add_error(command_error_json(q.topic, q.payload, why));
}

void CardWorker::lose(const std::string& why) {
    online_ = false;
    lost_reported_ = true;
    outbox_.set_retained(Retained::state, "card-lost");
    outbox_.set_retained(Retained::availability, "offline");
    log_.warn("card " + settings_.name + ": stopped answering (" + why + ")");
    refuse_queued("card not answering");
}

void CardWorker::sleep_until(Clock::time_point deadline) {
    // Absolute deadlines: a late wake-up does not shift the ones after it. Long waits are cut
    // into pieces so that a stop request is seen soon.
    while (!stop_) {
        const auto now = Clock::now();
        if (now >= deadline)
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kLongestSleep));
    }
}

void CardWorker::read_ports() {
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
    bool ok = false;
    if (sarnel_link(card_) == SARNEL_LINK_RS485) {
        std::uint32_t status = 0;
        ok = sarnel_read_multi(card_, &status, &inputs, &outputs, nullptr) == SARNEL_OK;
    } else {
        ok = sarnel_read_inputs(card_, &inputs) == SARNEL_OK &&
             sarnel_read_outputs(card_, &outputs) == SARNEL_OK;
    }
    if (!ok)
        return; // this poll's ports stay as they were
    outbox_.set_retained(Retained::inputs, port_json(inputs));
    outbox_.set_retained(Retained::outputs, port_json(outputs));
    for (std::size_t k = 1; k <= kInputCount; ++k)
        outbox_.set_retained(input_slot(k), bit_payload((inputs >> (k - 1)) & 1u));
    for (std::size_t k = 1; k <= kOutputCount; ++k)
        outbox_.set_retained(output_slot(k), bit_payload((outputs >> (k - 1)) & 1u));
}

void CardWorker::poll_once() {
    sarnel_sample sample{};
    const int result = sarnel_read_sample(card_, &sample);
    if (result != SARNEL_OK) {
        ++failures_;
        if (online_ && failures_ >= kLostAfterFailures && Clock::now() - last_answer_ >= kLostAfter)
            lose(sarnel_strerror(result));
        return;
    }
    if (!online_)
        opened();
    failures_ = 0;
    last_answer_ = Clock::now();
    const double t = unix_seconds(sample.request_ns);
    const Counts counts{sample.counts[0], sample.counts[1], sample.counts[2]};
    outbox_.add_positions(positions_json(t, counts, settings_.resolution));
    outbox_.set_retained(Retained::status, status_json(sample.status));
    // A probe event is taken once: only after its re-arm was confirmed; until then the next
    // poll sees the same flags and tries again.
    std::int32_t values[6] = {};
    int taken = 0;
    const int probe = sarnel_take_probe_event(card_, sample.status, values, &taken);
    if (probe != SARNEL_OK) {
        log_.detail(what("take the probe event of", probe) + "; trying again at the next poll");
    } else if (taken) {
        LatchEvent event;
        event.t = t;
        event.counts = {values[0], values[1], values[2]};
        event.extra = {values[3], values[4], values[5]};
        outbox_.add_latch(event);
    }
    read_ports();
}

void CardWorker::run_commands(Clock::time_point deadline) {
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
            outbox_.add_error(
                command_error_json(q.topic, q.payload, "the card's link had no time for it within 1 s"));
            continue;
        }
        const int result = run_command(card_, q.command, settings_.confirm);
        last_command_ = Clock::now() - started;
        if (result == SARNEL_OK) {
            log_.detail("command " + q.topic + " carried out");
        } else {
            log_.detail("command " + q.topic + " failed: " + sarnel_strerror(result));
            outbox_.add_error(command_error_json(q.topic, q.payload, sarnel_strerror(result)));
        }
    }
}

void CardWorker::run() {
    auto deadline = Clock::now();
    while (!stop_) {
        if (!card_) {
            const int result = open_card();
            if (result == SARNEL_OK) {
                opened();
                deadline = Clock::now();
                continue;
            }
            if (result != last_open_result_)
                log_.warn(what("cannot open", result) + "; trying again at each poll");
            last_open_result_ = result;
            sleep_until(Clock::now() + std::max<Clock::duration>(period_, kLostPollPeriod / 2));
            continue;
        }
        poll_once();
        if (!online_) {
            refuse_queued("card not answering");
            sleep_until(Clock::now() + kLostPollPeriod);
            deadline = Clock::now();
            continue;
        }
        deadline += period_;
        const auto now = Clock::now();
        if (now >= deadline) {
            // Late (a slow answer): skip the deadlines already past rather than poll in a burst.
            deadline += period_ * ((now - deadline) / period_ + 1);
        }
        run_commands(deadline);
        sleep_until(deadline);
    }
}

} // namespace sarnel_mqtt
