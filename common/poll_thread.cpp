// A program's poll thread: a PollLoop over its cards run with the program's PollHandler in a thread
// of its own, started and stopped in one place for every program.
#include "poll_thread.h"

#include <algorithm>
#include <chrono>

#include "stop_signals.h"

namespace sarnel_common {

namespace {

// Runs the polls in rounds of setup: each pass of run() takes in new cards, builds a fresh
// PollLoop over the held ones and runs it until the cards change or the polls end. Other threads
// reach it through incoming_, stop_ and loop_, guarded by the mutex, while held_, leaving_ and
// ended_ belong to the poll thread and need no lock. The rate, signal watching and finish function
// are set before the thread exists.
constexpr std::chrono::seconds kIdleWait{1}; // a thread without cards looks at the stop signals this often

} // namespace

PollThread::PollThread(PollHandler& handler, Log& log) : handler_(handler), log_(log) {}

PollThread::~PollThread() {
    stop();
}

double PollThread::set_rate(double hz, const std::string& option) {
    std::vector<const CardChoice*> choices;
    {
        std::lock_guard lock(mutex_);
        for (const CardKeeper* keeper : incoming_)
            choices.push_back(&keeper->choice());
    }
    hz_ = cap_rate(hz, choices, log_, option);
    return hz_;
}

void PollThread::add(CardKeeper& keeper) {
    std::lock_guard lock(mutex_);
    incoming_.push_back(&keeper);
    if (loop_)
        loop_->wake(); // between_polls sees it and the loop is made again
    changed_.notify_one();
}

void PollThread::remove(CardKeeper& keeper, PollThread* to) {
    const auto same = [&keeper](const auto& leaving) { return leaving.first == &keeper; };
    // A second entry for the same card would make run() erase it twice. The card must be one of
    // those held.
    if (std::none_of(leaving_.begin(), leaving_.end(), same))
        leaving_.emplace_back(&keeper, to);
}

void PollThread::start(std::function<void()> finish) {
    finish_ = std::move(finish);
    thread_ = std::thread([this] { run(); });
}

void PollThread::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // The lock keeps the loop alive during this call, because run() clears loop_ under it
        // before the loop is destroyed.
        if (loop_)
            loop_->stop();
    }
    changed_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void PollThread::wake() {
    std::lock_guard lock(mutex_);
    if (loop_)
        loop_->wake();
}

void PollThread::run() {
    const auto stopping = [this] { return stop_ || ended_ || (watch_signals_ && StopSignals::requested()); };
    for (;;) {
        PollLoop loop;
        {
            std::unique_lock lock(mutex_);
            // With cards held the wait is zero and just tests the condition. Without any, it ends
            // after a second, as a stop signal does not notify changed_.
            changed_.wait_for(lock, held_.empty() ? kIdleWait : std::chrono::seconds(0),
                              [&] { return stopping() || !incoming_.empty(); });
            if (stopping())
                break;
            held_.insert(held_.end(), incoming_.begin(), incoming_.end());
            incoming_.clear();
            if (held_.empty())
                continue;
            for (CardKeeper* keeper : held_)
                loop.add(*keeper);
            loop.set_rate(hz_, log_); // capped before: says nothing
            loop.watch_stop_signals(watch_signals_);
            loop_ = &loop;
        }
        loop.run(*this);
        {
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        // Cards are handed over after the loop has returned, so it can no longer poll them. No
        // lock is held here, so two threads passing cards to each other cannot block one another.
        for (const auto& [keeper, to] : leaving_) {
            held_.erase(std::find(held_.begin(), held_.end(), keeper));
            if (to)
                to->add(*keeper);
        }
        leaving_.clear();
    }
    if (finish_)
        finish_();
}

void PollThread::polled(CardKeeper& keeper, int result, CardChange change) {
    handler_.polled(keeper, result, change);
}

void PollThread::round_done(std::int64_t woke_ns, std::int64_t deadline_ns) {
    handler_.round_done(woke_ns, deadline_ns);
}

bool PollThread::between_polls(std::int64_t deadline_ns) {
    if (!leaving_.empty())
        return false;
    {
        std::lock_guard lock(mutex_);
        if (!incoming_.empty() || stop_)
            return false;
    }
    // Set just for the handler's own refusal: the returns above also end the loop, but run() then
    // makes it again unless stop_ is set.
    ended_ = !handler_.between_polls(deadline_ns);
    return !ended_;
}

} // namespace sarnel_common
