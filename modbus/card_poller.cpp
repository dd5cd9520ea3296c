// The poll thread of one card.
#include "card_poller.h"

#include <chrono>

#include "card_writes.h"

namespace sarnel_modbus {

namespace {

constexpr int kLostAfterFailures = 3; // failed polls in a row before the card answers 0x0B
constexpr int kWriteRetries = 2;      // a write is sent again this often; a poll is not (the next one comes)
constexpr long long kNsPerSecond = 1000000000LL;
// Light levels change only when written: read every this many polls, and after every write. The
// sample (counts, status, inputs, outputs) at every poll.
constexpr int kLightsEvery = 10;

} // namespace

CardPoller::CardPoller(CardShared& shared, std::string uri, sarnel_card* card, int rate,
                       Completions& completions, Log& log)
    : shared_(shared), uri_(std::move(uri)),
      name_("card " + std::to_string(shared.unit()) + " (" + uri_ + ")"), card_(card),
      period_ns_(kNsPerSecond / rate), completions_(completions), log_(log), lost_(card == nullptr) {
    // From the uri, so that a card absent at start is tried no faster than its link could be polled.
    const int max_rate = sarnel_uri_max_rate(uri_.c_str());
    if (max_rate > 0 && period_ns_ < kNsPerSecond / max_rate) {
        period_ns_ = kNsPerSecond / max_rate;
        log_.warn(name_ + ": polled " + std::to_string(max_rate) +
                  " times a second, as fast as its link allows");
    }
    if (card_)
        open();
}

CardPoller::~CardPoller() {
    stop();
}

void CardPoller::start() {
    thread_ = std::thread([this] { run(); });
}

void CardPoller::stop() {
    shared_.stop();
    if (thread_.joinable())
        thread_.join();
    sarnel_close(card_);
    card_ = nullptr;
}

// Settles a card object that just opened: a fresh latch, the firmware at the next poll.
bool CardPoller::open() {
    if (!card_) {
        sarnel_options options{};
        options.size = sizeof options;
        const int rc = sarnel_open_with(uri_.c_str(), &options, &card_);
        if (rc != SARNEL_OK) {
            card_ = nullptr;
            last_failure_ = rc;
            return false;
        }
    }
    // A latch left from before is not an event of this run.
    sarnel_rearm_latch(card_);
    firmware_known_ = false;
    return true;
}

void CardPoller::run() {
    using Clock = CardShared::Clock;
    Clock::time_point next = Clock::now();
    while (!shared_.stopping()) {
        if (WriteJob* job = shared_.wait_for_job(next)) {
            sarnel_set_retries(card_, kWriteRetries);
            carry_out(card_, *job);
            sarnel_set_retries(card_, 0);
            if (job->result != JobResult::kDone)
                log_.detail(name_ + ": write failed: " + sarnel_strerror(job->card_result));
            polls_ = 0;
            poll(); // the cache shows what the write did before the answer goes out
            completions_.push(job);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now < next)
            continue;
        poll();
        // Absolute deadlines: a late poll does not shift the ones after it; missed ones are skipped.
        const auto step = std::chrono::nanoseconds(period_ns_);
        next += step;
        const Clock::time_point after = Clock::now();
        if (next <= after)
            next += step * ((after - next) / step + 1);
    }
}

void CardPoller::lose(int result) {
    last_failure_ = result;
    if (++failures_in_a_row_ >= kLostAfterFailures && !lost_) {
        lost_ = true;
        log_.warn(name_ + " lost: " + sarnel_strerror(result));
    }
}

void CardPoller::poll() {
    PollReport report;
    bool reopened = false;
    if (!card_) {
        if (!open()) {
            lose(last_failure_);
            report.lost = true;
            shared_.publish(report);
            return;
        }
        reopened = true;
    }
    report.open = true;
    report.can_cancel = sarnel_has(card_, SARNEL_CMD_CANCEL_SEARCH) != 0;

    sarnel_sample sample{};
    int rc = sarnel_read_sample(card_, &sample);
    if (rc == SARNEL_OK) {
        report.sample_read = true;
        for (int axis = 0; axis < 3; ++axis)
            report.counts[axis] = sample.counts[axis];
        report.status = sample.status;
        report.inputs = sample.inputs;
        report.outputs = sample.outputs;
        if (polls_++ % kLightsEvery == 0 || reopened) {
            rc = sarnel_read_lights(card_, report.lights);
            report.lights_read = rc == SARNEL_OK;
        }
    }
    if (rc == SARNEL_OK && !firmware_known_) {
        if (sarnel_has(card_, SARNEL_CMD_READ_FIRMWARE)) {
            rc = sarnel_read_firmware(card_, &report.firmware_arm, &report.firmware_fpga);
            report.firmware_read = firmware_known_ = rc == SARNEL_OK;
        } else {
            firmware_known_ = true;
        }
    }
    if (rc == SARNEL_OK && (report.status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL &&
        !shared_.queue_full()) {
        // A full queue leaves the latch set: the card keeps the event until a client takes room.
        std::int32_t values[kEventValueCount] = {};
        int taken = 0;
        const int take = sarnel_take_probe_event(card_, report.status, values, &taken);
        if (take == SARNEL_OK && taken)
            shared_.push_event(values);
        else if (take != SARNEL_OK)
            log_.detail(name_ + ": probe event not taken yet: " + sarnel_strerror(take));
    }

    if (rc == SARNEL_OK) {
        if (lost_ || reopened)
            log_.warn(name_ + " answers");
        lost_ = false;
        failures_in_a_row_ = 0;
    } else {
        lose(rc);
    }
    report.answered = rc == SARNEL_OK;
    report.lost = lost_;
    shared_.publish(report);
}

} // namespace sarnel_modbus
