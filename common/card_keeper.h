// The card keeper: opens a card and keeps it, polls it on absolute deadlines, says when it is lost
// and back, and queues its probe events; PollLoop polls one card or many in one thread.
//
// A program stands on it so:
//   CardOptions options;                        // card_options.h
//   add_card_option(app, options.cards, "...");  add_reply_options(app, options);
//   add_lost_after_option(app, options);   add_shared_option(app, options);
//   ... app.parse(argc, argv) ...
//   const std::vector<CardChoice> cards = parse_cards(options.cards, numbered_names());
//   const KeeperSettings settings = keeper_settings(options, /*writes=*/true, /*probe_events=*/false);
//   std::vector<std::unique_ptr<CardKeeper>> keepers;   // each takes its card's lock here
//   for (const CardChoice& c : cards) keepers.push_back(std::make_unique<CardKeeper>(c, settings, log));
//   StopSignals stop;                           // stop_signals.h: SIGINT, SIGTERM, SIGHUP end run()
//   PollLoop loop;  for (auto& k : keepers) loop.add(*k);
//   loop.set_rate(rate, log);
//   loop.run(handler);                          // a PollHandler: polled, round_done, between_polls
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "card_choice.h"
#include "card_lock.h"
#include "card_options.h"
#include "program_log.h"
#include "result_text.h"
#include "sarnel_card.h"
#include "steady_rate.h"

namespace sarnel_common {

// How a program keeps its cards.
struct KeeperSettings {
    ReplyWait wait;                     // the reply wait and retries of the open and of every call
    int lost_after = kDefaultLostAfter; // failed polls in a row after which a card is lost
    bool writes = false;                // the program writes outputs or settings: takes the card lock
    bool probe_events = false;          // takes probe events: the lock, and the latch re-armed at open
    bool shared = false;                // --shared: no lock; writable() false and no probe events taken
    std::size_t event_queue = 64;       // probe events held until taken (at least 1)
    bool announce = true;               // say "lost" and "back" through the Log
};

// KeeperSettings from the card options (--reply-timeout, --retries, --lost-after, --shared);
// throws UsageError.
KeeperSettings keeper_settings(const CardOptions& options, bool writes, bool probe_events);

// A probe event taken from a card (sarnel_take_probe_event).
struct ProbeEvent {
    std::uint64_t sequence = 0; // 1, 2, ... per keeper, without gaps
    std::int32_t values[6] = {};
    std::int64_t time_ns = 0; // CLOCK_REALTIME of the reply of the status word that showed it
};

// What a poll changed.
enum class CardChange {
    kNone,
    kUp,   // the first good poll since the start
    kLost, // lost_after failed polls in a row (also a card that never answered)
    kBack, // the first good poll after being lost
};

// One card of a program. Its calls are the poll thread's (one thread at a time), except
// next_event and events_waiting, which any thread may call. Not movable: loops hold its address.
class CardKeeper {
public:
    // Takes the card's lock (lock_card) when the settings write or take probe events and are not
    // shared: throws Failure (kExitFailed) "URI is in use by process PID ..." when another program
    // holds it. Opens nothing yet. `log` must outlive the keeper.
    CardKeeper(CardChoice choice, const KeeperSettings& settings, Log& log);
    ~CardKeeper(); // closes the card and lets the lock go
    CardKeeper(const CardKeeper&) = delete;
    CardKeeper& operator=(const CardKeeper&) = delete;

    // The trace of the card from its next open on (sarnel_options.trace); before the first open.
    void set_trace(sarnel_trace_fn fn, void* user);
    // The program's own record of this card, for its PollHandler to find it by; null by default.
    void set_user(void* user) { user_ = user; }
    void* user() const { return user_; }

    const CardChoice& choice() const { return choice_; }
    const std::string& name() const { return choice_.name; }
    const std::string& uri() const { return choice_.uri; }
    // The card, or null while it is not open. The keeper owns it: use it from the poll thread
    // (between polls, in PollHandler::between_polls), never close it.
    sarnel_card* card() const { return card_; }
    // It answered at its last poll, or failed fewer than lost_after polls in a row since.
    bool ok() const { return state_ == State::kUp; }
    // It is lost (lost_after failed polls in a row) and has not answered since.
    bool lost() const { return state_ == State::kLost; }
    // The program may write to the card (not --shared).
    bool writable() const { return !settings_.shared; }
    // The highest rate of its link (sarnel_uri_max_rate).
    int max_rate() const;

    // Opens the card when it is not open: the init exchange with the settings' wait and retries,
    // and, when taking probe events, the latch re-armed (a latch from before this run is no event
    // of it; a failed re-arm is said through the log, the card stays open, and
    // sarnel_take_probe_event still keeps a stale latch out). SARNEL_OK when open.
    int open();

    // The first open, in a program's start before its polls: as open(), but a device that is no
    // serial port is not mended by waiting, so it throws Failure (kExitFailed) "open URI: not a
    // serial port". Any other failure is the polls' to try again and the lost rule's to report.
    int open_at_start();

    // One poll of this card alone: opens it when it is not open, else reads its sample
    // (sarnel_read_sample), then record(). For a program with one card per thread; PollLoop does
    // the same for many cards with one sarnel_read_many. `now_ns` is the poll's time on the
    // program's clock.
    CardChange poll(std::int64_t now_ns);

    // Counts a poll's result (`sample` the one read when result is SARNEL_OK; null for an open) and
    // applies the lost and back rule: lost after lost_after failed polls in a row, back at the first
    // good poll. A good sample is kept, and when taking probe events (not shared) its status word is
    // looked at: a latch is taken with sarnel_take_probe_event into the queue when there is room (a
    // full queue leaves it latched on the card until there is). Says "lost" and "back" through the
    // log when the settings announce.
    CardChange record(int result, const sarnel_sample* sample, std::int64_t now_ns);

    // The result of the last poll (SARNEL_OK before any).
    int last_result() const { return last_result_; }
    // sarnel_open_errno() of the last failed open (0 when it had no OS reason).
    int open_errno() const { return open_errno_; }
    // "poll URI: no reply (50 ms)" or "open URI: ...": what the last failed poll met.
    std::string problem() const;
    // The last good sample, and when it was read (now_ns of its poll; 0 before any).
    const sarnel_sample& sample() const { return sample_; }
    std::int64_t sample_ns() const { return sample_ns_; }
    std::uint64_t polls() const { return polls_; }
    std::uint64_t failed_polls() const { return failed_polls_; }
    int failures_in_a_row() const { return failures_in_a_row_; }

    // The oldest probe event not yet taken: true and `event` set, else false. Any thread.
    bool next_event(ProbeEvent& event);
    // How many events wait in the queue. Any thread.
    std::size_t events_waiting();

private:
    enum class State { kWaiting, kUp, kLost };
    void take_probe_event();

    CardChoice choice_;
    KeeperSettings settings_;
    Log& log_;
    CardLock lock_;
    sarnel_card* card_ = nullptr;
    sarnel_trace_fn trace_ = nullptr;
    void* trace_user_ = nullptr;
    void* user_ = nullptr;
    State state_ = State::kWaiting;
    int last_result_ = SARNEL_OK;
    bool last_was_open_ = false;
    int open_errno_ = 0;
    sarnel_sample sample_{};
    std::int64_t sample_ns_ = 0;
    std::uint64_t polls_ = 0;
    std::uint64_t failed_polls_ = 0;
    int failures_in_a_row_ = 0;

    std::mutex events_mutex_;
    std::vector<ProbeEvent> events_; // a ring of settings_.event_queue, allocated once
    std::size_t first_event_ = 0;
    std::size_t event_count_ = 0;
    std::uint64_t event_sequence_ = 0;
};

// Caps `hz` at the lowest highest rate of the cards' links (sarnel_uri_max_rate) and says so once
// through `log`: "warning: OPTION R is above the N samples per second that URI can give; polling at
// N Hz". `option` is "" for a rate no option gave (the program's default): "warning: the default
// rate of R Hz is above ...". Returns the rate to poll at.
double cap_rate(double hz, const std::vector<const CardChoice*>& cards, Log& log,
                const std::string& option = "--rate");

// What the poll loop calls on its thread.
class PollHandler {
public:
    virtual ~PollHandler() = default;
    // After each card's poll in a round: its result (SARNEL_OK with keeper.sample() fresh) and what
    // changed.
    virtual void polled(CardKeeper& keeper, int result, CardChange change);
    // After every card of a round was polled: the time of waking and the deadline it was for.
    virtual void round_done(std::int64_t woke_ns, std::int64_t deadline_ns);
    // Before each wait for the next round, due at `deadline_ns` on the loop's clock: the time for
    // queued commands and writes (keep within the deadline). Called again when wake() or a signal
    // cut the wait short. Return false to end the loop.
    virtual bool between_polls(std::int64_t deadline_ns);
};

// Polls one card or many in the calling thread (a program with a thread per card gives each its
// own loop of one keeper), at absolute deadlines of a steady rate: each round
// opens the cards not open (a card absent at start is tried at every round) and reads every open
// card with one sarnel_read_many (every request out before any reply is awaited). A card that does
// not answer makes its round take its reply wait, and one being opened its init wait. Allocates
// nothing per round.
class PollLoop {
public:
    // `clock` must outlive the loop (tests give one they move by hand).
    explicit PollLoop(Clock& clock = monotonic_clock());
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // Adds a card; before run. The keeper must outlive the loop.
    void add(CardKeeper& keeper);
    // Polls at `hz` (default 100), capped as cap_rate does (the warning names `option`, "" when no
    // option gave the rate). Before run; returns the rate in force.
    double set_rate(double hz, Log& log, const std::string& option = "--rate");
    double rate() const { return hz_; }
    // Polls every `period_ns` whatever the links give (no cap, no warning): for a view that redraws
    // at its interval, where a round that runs late makes the passed deadlines skipped. Before run.
    void set_period_ns(std::int64_t period_ns) { period_ns_ = period_ns; }
    // Also ends the wait between rounds when `fd` is readable (a terminal's keys), so that
    // between_polls runs at once; at most two. Before run.
    void add_wake_fd(int fd);
    // Whether a StopSignals stop ends the loop (default yes).
    void watch_stop_signals(bool watch) { watch_signals_ = watch; }

    // Polls until stop(), a stop signal, between_polls returning false, or `rounds` rounds (0: no
    // bound). The first round is due at once.
    void run(PollHandler& handler, std::uint64_t rounds = 0);
    // Any thread or a signal handler: run returns promptly (after the card calls under way).
    void stop();
    // Any thread or a signal handler: cuts the wait short so that between_polls runs again.
    void wake();
    bool stopping() const;

    // The deadlines of the last run (missed, start); empty before run.
    const std::optional<SteadyRate>& schedule() const { return rate_; }

private:
    void poll_round(PollHandler& handler, std::int64_t now_ns);

    Clock& clock_;
    double hz_ = 100;
    std::int64_t period_ns_ = 0; // set_period_ns's; 0: from hz_
    int extra_fds_[2] = {-1, -1};
    bool watch_signals_ = true;
    std::atomic<bool> stop_{false};
    int wake_fd_ = -1; // an eventfd
    std::optional<SteadyRate> rate_;
    std::vector<CardKeeper*> keepers_;
    // Kept between rounds, so that a round allocates nothing.
    std::vector<sarnel_many> entries_;
    std::vector<CardKeeper*> read_;
};

} // namespace sarnel_common
