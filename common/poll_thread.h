// A program's poll thread: a PollLoop over its cards run with the program's PollHandler in a thread
// of its own, started and stopped in one place for every program.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "card_keeper.h"
#include "program_log.h"

namespace sarnel_common {

// The cards it polls may change while it runs: add() from any thread, remove() from the handler on
// its own thread; the loop is then made again with the cards held, its next round due at once.
class PollThread : private PollHandler {
public:
    // `handler` gets the loop's calls on the thread; `log` says the rate cap. Both must outlive it.
    PollThread(PollHandler& handler, Log& log);
    ~PollThread() override; // stop()
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    // Polls at `hz`, capped by the cards added so far as PollLoop::set_rate does (the warning names
    // `option`, "" when no option gave the rate); before start(). Returns the rate in force.
    double set_rate(double hz, const std::string& option = "--rate");
    // Whether a StopSignals stop ends the polls (default yes); before start().
    void watch_stop_signals(bool watch) { watch_signals_ = watch; }

    // Any thread: polls `keeper` from the next round on. The keeper must outlive the thread.
    void add(CardKeeper& keeper);
    // Its own thread (a handler's call): `keeper` is not polled after this round, and is then added
    // to `to` when given, so that no two threads ever poll one card.
    void remove(CardKeeper& keeper, PollThread* to = nullptr);
    // The cards of the running loop: its own thread's, in the handler's calls.
    const std::vector<CardKeeper*>& cards() const { return held_; }

    // Starts the thread; it polls until stop(), a stop signal when watched, or the handler's
    // between_polls returning false. `finish` runs on it after the last round (a program's last
    // writes).
    void start(std::function<void()> finish = {});
    // Any thread but its own: ends the polls after the card calls under way and joins the thread.
    void stop();
    // Any thread: cuts the wait between rounds short, so that between_polls runs again.
    void wake();

private:
    void run();
    void polled(CardKeeper& keeper, int result, CardChange change) override;
    void round_done(std::int64_t woke_ns, std::int64_t deadline_ns) override;
    bool between_polls(std::int64_t deadline_ns) override;

    PollHandler& handler_;
    Log& log_;
    double hz_ = 100;
    bool watch_signals_ = true;
    std::function<void()> finish_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::vector<CardKeeper*> incoming_;
    PollLoop* loop_ = nullptr; // the loop running now

    // The thread's own.
    bool ended_ = false; // the handler's between_polls returned false
    std::vector<CardKeeper*> held_;
    std::vector<std::pair<CardKeeper*, PollThread*>> leaving_;
};

} // namespace sarnel_common
