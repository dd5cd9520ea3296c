// Keeps cards open and polled: the open and re-open, the lost and back rule, probe events, the loop.
#include "card_keeper.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "exit_status.h"
#include "stop_signals.h"

namespace sarnel_common {

namespace {

// Polls cards at a steady rate, opens those that are not open and decides when one counts as lost
// or back. PollLoop::run waits for each deadline, and poll_round then opens what is closed and
// reads all open cards in one call; CardKeeper::poll does the same for a single card. Both hand
// their result to record(), which keeps the counters, the last good sample and the state. Probe
// events go into a ring with its own mutex, so another thread may take them out, while the
// keeper's other fields have no lock here.
constexpr double kNsPerS = 1e9;
constexpr unsigned long kTimerSlackNs = 1000; // wake within 1 µs of a deadline, not the default 50 µs

} // namespace

KeeperSettings keeper_settings(const CardOptions& options, bool writes, bool probe_events) {
    KeeperSettings settings;
    settings.wait = reply_wait(options);
    settings.lost_after = lost_after(options);
    settings.writes = writes;
    settings.probe_events = probe_events;
    settings.shared = options.shared;
    return settings;
}

CardKeeper::CardKeeper(CardChoice choice, const KeeperSettings& settings, Log& log)
    : choice_(std::move(choice)), settings_(settings), log_(log) {
    if (settings_.lost_after < 1)
        settings_.lost_after = 1;
    // Positions in the ring are taken modulo its size, so a queue of 0 would divide by zero.
    if (settings_.event_queue < 1)
        settings_.event_queue = 1;
    if (settings_.probe_events && !settings_.shared)
        events_.resize(settings_.event_queue);
    // Writing to a card and emptying its latch both change it for other programs, so either needs
    // the card lock. A keeper with `shared` set goes without, and takes no probe events in return.
    if ((settings_.writes || settings_.probe_events) && !settings_.shared)
        lock_ = lock_card(choice_.uri, log_);
}

CardKeeper::~CardKeeper() {
    sarnel_close(card_);
}

// The values are read in open(), so a card that is already open keeps the trace it has.
void CardKeeper::set_trace(sarnel_trace_fn fn, void* user) {
    trace_ = fn;
    trace_user_ = user;
}

int CardKeeper::max_rate() const {
    return sarnel_uri_max_rate(choice_.uri.c_str());
}

int CardKeeper::open() {
    if (card_)
        return SARNEL_OK;
    sarnel_options options{};
    options.size = sizeof options;
    options.timeout_ms = settings_.wait.timeout_ms;
    options.retries = settings_.wait.retries;
    options.trace = trace_;
    options.trace_user = trace_user_;
    const int result = sarnel_open_with(choice_.uri.c_str(), &options, &card_);
    // Kept at once because problem() may build its message much later.
    open_errno_ = result == SARNEL_OK ? 0 : sarnel_open_errno();
    if (result != SARNEL_OK) {
        // A null card_ is the sign for poll() and PollLoop to try the open again next time.
        card_ = nullptr;
        return result;
    }
    if (settings_.probe_events && !settings_.shared) {
        // A failure here is only warned about; the card stays open and the open counts as good.
        const int rearm = sarnel_rearm_latch(card_);
        if (rearm != SARNEL_OK)
            log_.warn("card " + choice_.name + ": re-arming the probe latch of " + choice_.uri + ": " +
                      result_text(rearm, ReplyWait{sarnel_timeout(card_), settings_.wait.retries}));
    }
    return SARNEL_OK;
}

int CardKeeper::open_at_start() {
    const int result = open();
    // Only this result ends the program at its start. Other failures are returned, and later polls
    // try the open again.
    if (result == SARNEL_E_NOT_SERIAL)
        throw Failure(kExitFailed, open_message(choice_.uri, result, settings_.wait, open_errno_));
    return result;
}

CardChange CardKeeper::poll(std::int64_t now_ns) {
    if (!card_) {
        const int result = open();
        if (result != SARNEL_OK || !card_) {
            last_was_open_ = true;
            return record(result, nullptr, now_ns);
        }
    }
    sarnel_sample sample{};
    const int result = sarnel_read_sample(card_, &sample);
    // The sample is passed even if the read failed: a null pointer tells record() that it was the
    // open that failed.
    return record(result, &sample, now_ns);
}

// With lost_after 3, three failures in a row give kNone, kNone and kLost, and further ones give
// kNone. The next good result gives kBack, so each loss and each return is told once.
CardChange CardKeeper::record(int result, const sarnel_sample* sample, std::int64_t now_ns) {
    ++polls_;
    last_result_ = result;
    last_was_open_ = sample == nullptr;
    if (result == SARNEL_OK) {
        failures_in_a_row_ = 0;
        if (sample) {
            // Replaced on success only, so the last good sample and its time outlast failures. It
            // must be set before take_probe_event, which reads its status and reply time.
            sample_ = *sample;
            sample_ns_ = now_ns;
            if (settings_.probe_events && !settings_.shared)
                take_probe_event();
        }
        const State before = state_;
        state_ = State::kUp;
        if (before == State::kLost) {
            if (settings_.announce)
                log_.warn("card " + choice_.name + " (" + choice_.uri + ") is back");
            return CardChange::kBack;
        }
        // kUp is given only to a card that was still waiting. One that was lost before it ever
        // answered comes up as kBack.
        return before == State::kWaiting ? CardChange::kUp : CardChange::kNone;
    }
    ++failed_polls_;
    // Stops at the limit, so a card that stays away for days cannot overflow the counter.
    if (failures_in_a_row_ < settings_.lost_after)
        ++failures_in_a_row_;
    if (state_ == State::kLost || failures_in_a_row_ < settings_.lost_after)
        return CardChange::kNone;
    state_ = State::kLost;
    if (settings_.announce)
        log_.warn("card " + choice_.name + " is lost after " + std::to_string(settings_.lost_after) +
                  (settings_.lost_after == 1 ? " failed poll: " : " failed polls in a row: ") + problem());
    return CardChange::kLost;
}

std::string CardKeeper::problem() const {
    if (last_result_ == SARNEL_OK)
        return "";
    ReplyWait wait = settings_.wait;
    // An open card is asked for the timeout it really uses, which the settings may have left to
    // the library.
    if (card_)
        wait.timeout_ms = sarnel_timeout(card_);
    if (last_was_open_ || !card_)
        return open_message(choice_.uri, last_result_, wait, open_errno_);
    if (wait.timeout_ms <= 0)
        wait.timeout_ms = default_timeout_ms(choice_.link);
    return "poll " + choice_.uri + ": " + result_text(last_result_, wait);
}

void CardKeeper::take_probe_event() {
    // Without the latch flags the call sends nothing (it learns that the latch is clear).
    if ((sample_.status & SARNEL_STATUS_LATCHED_ALL) == SARNEL_STATUS_LATCHED_ALL) {
        // The lock is held just for this look and not during the exchange with the card, so
        // next_event need not wait for the line. The room seen here stays, because readers only
        // remove events and the polling side alone adds them.
        std::lock_guard lock(events_mutex_);
        if (event_count_ == events_.size())
            return; // full: the latch waits on the card until there is room
    }
    ProbeEvent event;
    int taken = 0;
    const int result = sarnel_take_probe_event(card_, sample_.status, event.values, &taken);
    if (result != SARNEL_OK) {
        log_.detail("card " + choice_.name + ": taking a probe event: " + sarnel_strerror(result));
        return;
    }
    if (!taken)
        return;
    // Counted only once an event was really taken, so the numbers run from 1 without gaps.
    event.sequence = ++event_sequence_;
    event.time_ns = sample_.reply_ns;
    std::lock_guard lock(events_mutex_);
    // Writes behind the newest event and wraps: with 4 places, the first event at 3 and 2 waiting,
    // the new one goes to (3 + 2) % 4 = 1.
    events_[(first_event_ + event_count_) % events_.size()] = event;
    ++event_count_;
}

bool CardKeeper::next_event(ProbeEvent& event) {
    std::lock_guard lock(events_mutex_);
    // Also covers a keeper without probe events, whose ring has size 0 and must not reach the
    // modulo below.
    if (event_count_ == 0)
        return false;
    event = events_[first_event_];
    first_event_ = (first_event_ + 1) % events_.size();
    --event_count_;
    return true;
}

std::size_t CardKeeper::events_waiting() {
    std::lock_guard lock(events_mutex_);
    return event_count_;
}

double cap_rate(double hz, const std::vector<const CardChoice*>& cards, Log& log, const std::string& option) {
    const CardChoice* slowest = nullptr;
    int most = 0;
    for (const CardChoice* card : cards) {
        const int rate = sarnel_uri_max_rate(card->uri.c_str());
        // Looks for the lowest rate, as one loop polls all the cards: 2000 Hz asked of cards that
        // give 1000 and 500 becomes 500. A rate of 0 or less sets no limit.
        if (rate > 0 && (!slowest || rate < most)) {
            slowest = card;
            most = rate;
        }
    }
    if (!slowest || hz <= most)
        return hz;
    char text[64];
    std::snprintf(text, sizeof text, "%g", hz);
    const std::string given =
        option.empty() ? std::string("the default rate of ") + text + " Hz" : option + " " + text;
    log.warn("warning: " + given + " is above the " + std::to_string(most) + " samples per second that " +
             slowest->uri + " can give; polling at " + std::to_string(most) + " Hz");
    return most;
}

void PollHandler::polled(CardKeeper&, int, CardChange) {}

void PollHandler::round_done(std::int64_t, std::int64_t) {}

bool PollHandler::between_polls(std::int64_t) {
    return true;
}

// Non-blocking, because run() reads it after every early wake, including those caused by another
// descriptor, when it holds nothing.
PollLoop::PollLoop(Clock& clock) : clock_(clock), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollLoop::~PollLoop() {
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

void PollLoop::add(CardKeeper& keeper) {
    keepers_.push_back(&keeper);
    // Both arrays get room for every keeper now, so poll_round can fill them without allocating.
    // Keepers are held by pointer and must outlive the loop's use of them.
    entries_.resize(keepers_.size());
    read_.resize(keepers_.size());
}

// Call it after add(), since only keepers already added limit the rate. Clearing the period lets
// the new rate count in run(), where a set period would win.
double PollLoop::set_rate(double hz, Log& log, const std::string& option) {
    std::vector<const CardChoice*> cards;
    for (const CardKeeper* keeper : keepers_)
        cards.push_back(&keeper->choice());
    hz_ = cap_rate(hz, cards, log, option);
    period_ns_ = 0;
    return hz_;
}

void PollLoop::add_wake_fd(int fd) {
    for (int& slot : extra_fds_) {
        if (slot < 0) {
            slot = fd;
            return;
        }
    }
}

void PollLoop::stop() {
    // Set before the wake, so that the loop finds the flag when it comes out of its wait.
    stop_.store(true);
    wake();
}

void PollLoop::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

bool PollLoop::stopping() const {
    return stop_.load() || (watch_signals_ && StopSignals::requested());
}

void PollLoop::run(PollHandler& handler, std::uint64_t rounds) {
    const auto period =
        period_ns_ > 0 ? period_ns_ : static_cast<std::int64_t>(std::llround(kNsPerS / (hz_ > 0 ? hz_ : 1)));
    rate_.emplace(clock_, period);
    // Timer slack belongs to the calling thread, so it is set here, in the thread that does the
    // waiting.
    prctl(PR_SET_TIMERSLACK, kTimerSlackNs);
    const int fds[4] = {wake_fd_, watch_signals_ ? StopSignals::fd() : -1, extra_fds_[0], extra_fds_[1]};
    std::uint64_t done = 0;
    while (!stopping()) {
        // Asked again after between_polls, which may have taken long enough for a stop to come in.
        if (!handler.between_polls(rate_->upcoming_ns()) || stopping())
            break;
        const std::int64_t woke = rate_->next(fds);
        if (woke < 0) {
            std::uint64_t count = 0;
            // Empties the counter, or the descriptor would stay readable and end each later wait
            // at once. The wake is not a round, so `done` stays as it is.
            [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count);
            continue;
        }
        poll_round(handler, woke);
        handler.round_done(woke, rate_->deadline_ns());
        // With `rounds` 0 the count is not even kept, and the loop runs until it is stopped.
        if (rounds && ++done >= rounds)
            break;
    }
}

void PollLoop::poll_round(PollHandler& handler, std::int64_t now_ns) {
    std::size_t count = 0;
    for (CardKeeper* keeper : keepers_) {
        if (!keeper->card()) {
            const int result = keeper->open();
            if (result != SARNEL_OK) {
                // The argument is evaluated first, so the handler sees the keeper with this
                // failure already recorded. The card then sits out the round.
                handler.polled(*keeper, result, keeper->record(result, nullptr, now_ns));
                continue;
            }
        }
        entries_[count].card = keeper->card();
        // Open cards are packed to the front, and read_ remembers whose each entry is: with the
        // second of three closed, entry 1 belongs to the third keeper.
        read_[count++] = keeper;
    }
    if (count == 0)
        return;
    sarnel_read_many(entries_.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const sarnel_many& entry = entries_[i];
        handler.polled(*read_[i], entry.result, read_[i]->record(entry.result, &entry.sample, now_ns));
    }
}

} // namespace sarnel_common
