// The poll thread: reads the card at absolute deadlines and hands what it read to the outbox.
#include "poller.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "sarnel.h"

namespace sarnel_mqtt {

namespace {

constexpr long kNsPerSecond = 1000000000L;
constexpr long kLostAfterNs = kNsPerSecond; // no answer for this long, and ...
constexpr int kLostAfterFailures = 3;       // ... this many failed polls in a row: the card is lost
constexpr long kFirstRetryNs = 250000000L;  // then it is greeted again at growing intervals
constexpr long kLongestRetryNs = 2 * kNsPerSecond;
constexpr long kLongestSleepNs = 100000000L; // a stop request is seen within this

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec plus(timespec t, long ns) {
    t.tv_sec += ns / kNsPerSecond;
    t.tv_nsec += ns % kNsPerSecond;
    if (t.tv_nsec >= kNsPerSecond) {
        t.tv_nsec -= kNsPerSecond;
        ++t.tv_sec;
    }
    return t;
}

long long ns_between(const timespec& from, const timespec& to) {
    return static_cast<long long>(to.tv_sec - from.tv_sec) * kNsPerSecond + (to.tv_nsec - from.tv_nsec);
}

bool before(const timespec& a, const timespec& b) {
    return ns_between(a, b) > 0;
}

} // namespace

Poller::Poller(Card& card, Outbox& outbox, int rate, Log& log)
    : card_(card), outbox_(outbox), log_(log), period_ns_(kNsPerSecond / rate) {}

Poller::~Poller() {
    stop();
}

void Poller::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void Poller::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void Poller::sleep_until(const timespec& deadline) {
    // Absolute deadlines: a late wake-up does not shift the ones after it. Long waits are cut
    // into pieces so that a stop request is seen soon.
    while (!stop_) {
        const timespec t = now();
        if (!before(t, deadline))
            return;
        const timespec step = ns_between(t, deadline) > kLongestSleepNs ? plus(t, kLongestSleepNs) : deadline;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &step, nullptr) == EINTR) {
        }
    }
}

bool Poller::greet() {
    if (!card_.connect())
        return false;
    online_ = true;
    failures_ = 0;
    last_answer_ = now();
    if (const auto fw = card_.firmware())
        outbox_.set_retained(Retained::firmware, firmware_json(fw->arm, fw->fpga));
    outbox_.set_retained(Retained::state, "online");
    if (lost_reported_)
        log_.warn("the card answers again");
    else
        log_.detail("the card answered");
    lost_reported_ = false;
    return true;
}

void Poller::poll_once() {
    Reading r;
    if (!card_.poll(r)) {
        ++failures_;
        if (failures_ >= kLostAfterFailures && ns_between(last_answer_, now()) >= kLostAfterNs) {
            online_ = false;
            lost_reported_ = true;
            outbox_.set_retained(Retained::state, "card-lost");
            log_.warn("the card stopped answering");
        }
        return;
    }
    failures_ = 0;
    last_answer_ = now();
    outbox_.add_positions(positions_json(r.t, r.counts));
    if (r.status) {
        outbox_.set_retained(Retained::status, status_json(*r.status));
        if ((*r.status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL) {
            // A probe event: keep it, then re-arm the probe for the next one. A failed read
            // leaves the flags set, and the next poll tries again.
            LatchEvent event;
            event.t = r.t;
            if (card_.read_latch(event.counts, event.extra)) {
                const std::uint64_t seq = outbox_.add_latch(event);
                if (!card_.reset_latch())
                    log_.warn("the probe could not be re-armed after event " + std::to_string(seq));
            }
        }
    }
    if (r.inputs)
        outbox_.set_retained(Retained::inputs, port_json(*r.inputs));
    if (r.outputs)
        outbox_.set_retained(Retained::outputs, port_json(*r.outputs));
}

void Poller::run() {
    timespec deadline = now();
    long retry_ns = kFirstRetryNs;
    while (!stop_) {
        if (!online_) {
            if (greet()) {
                retry_ns = kFirstRetryNs;
                deadline = now();
                continue;
            }
            if (!lost_reported_) {
                lost_reported_ = true;
                outbox_.set_retained(Retained::state, "card-lost");
                log_.warn("the card does not answer");
            }
            sleep_until(plus(now(), retry_ns));
            retry_ns = std::min(retry_ns * 2, kLongestRetryNs);
            continue;
        }
        poll_once();
        if (!online_) {
            retry_ns = kFirstRetryNs;
            sleep_until(plus(now(), retry_ns));
            continue;
        }
        deadline = plus(deadline, period_ns_);
        const timespec t = now();
        if (!before(t, deadline)) {
            // Late (a slow answer): skip the deadlines already past rather than poll in a burst.
            const long long behind = ns_between(deadline, t);
            deadline = plus(deadline, static_cast<long>((behind / period_ns_ + 1) * period_ns_));
        }
        sleep_until(deadline);
    }
}

} // namespace sarnel_mqtt
