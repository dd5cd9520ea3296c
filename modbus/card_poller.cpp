// The poll thread of one card.
#include "card_poller.h"

#include <algorithm>
#include <utility>

#include "card_writes.h"

namespace sarnel_modbus {

namespace {

// Light levels change only when written: read every this many polls, and after every write. The
// sample (counts, status, inputs, outputs) at every poll.
constexpr unsigned kLightsEvery = 10;

} // namespace

CardPoller::CardPoller(CardShared& shared, sarnel_common::CardChoice choice,
                       const sarnel_common::KeeperSettings& settings, double rate,
                       const std::string& rate_option, Completions& completions, Log& log)
    : shared_(shared), keeper_(std::move(choice), settings, log), completions_(completions), log_(log),
      thread_(*this, log) {
    thread_.add(keeper_);
    thread_.set_rate(rate, rate_option);
    thread_.watch_stop_signals(false); // stop() ends it, after the server stopped taking requests
    shared_.set_wake(&CardPoller::wake, this);
}

CardPoller::~CardPoller() {
    stop();
}

void CardPoller::wake(void* poller) {
    static_cast<CardPoller*>(poller)->thread_.wake();
}

void CardPoller::start() {
    thread_.start();
}

void CardPoller::stop() {
    thread_.stop();
}

void CardPoller::polled(sarnel_common::CardKeeper&, int result, sarnel_common::CardChange) {
    publish(result, polls_++ % kLightsEvery == 0);
}

// The cache from the keeper's last poll: the sample when it was good, and the light levels and
// firmware read now when asked for or when the card object is new.
void CardPoller::publish(int result, bool lights_too) {
    PollReport report;
    sarnel_card* card = keeper_.card();
    report.open = card != nullptr;
    report.answered = result == SARNEL_OK;
    report.lost = !keeper_.ok();
    if (card && card != opened_) {
        opened_ = card;
        firmware_known_ = false;
        lights_too = true;
    }
    if (report.open)
        report.can_cancel = sarnel_has(card, SARNEL_CMD_CANCEL_SEARCH) != 0;
    if (report.answered) {
        const sarnel_sample& sample = keeper_.sample();
        report.sample_read = true;
        std::copy(sample.counts, sample.counts + 3, report.counts);
        report.status = sample.status;
        report.inputs = sample.inputs;
        report.outputs = sample.outputs;
        if (lights_too)
            report.lights_read = sarnel_read_lights(card, report.lights) == SARNEL_OK;
        if (!firmware_known_) {
            if (sarnel_has(card, SARNEL_CMD_READ_FIRMWARE))
                report.firmware_read = firmware_known_ =
                    sarnel_read_firmware(card, &report.firmware_arm, &report.firmware_fpga) == SARNEL_OK;
            else
                firmware_known_ = true;
        }
    }
    // The keeper takes a probe event only while its own queue has room; the clients' queue takes
    // it over while it has room, else the card keeps the latch until a client takes one.
    sarnel_common::ProbeEvent event;
    while (!shared_.queue_full() && keeper_.next_event(event))
        shared_.push_event(event.values);
    shared_.publish(report);
}

bool CardPoller::between_polls(std::int64_t) {
    while (WriteJob* job = shared_.take_job()) {
        carry_out(keeper_.card(), *job); // with the retries of --retries, as every call
        if (job->result != JobResult::kDone)
            log_.detail("card " + keeper_.name() + ": write failed: " + sarnel_strerror(job->card_result));
        // The cache shows what the write did before the answer goes out.
        keeper_.poll(sarnel_common::monotonic_ns());
        publish(keeper_.last_result(), true);
        completions_.push(job);
    }
    return true;
}

} // namespace sarnel_modbus
