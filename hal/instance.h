// One card served as HAL pins: its card keeper and poll loop in a thread of its own, and what it writes.
#pragma once

#include <cstdint>
#include <string>

#include "card_keeper.h"
#include "latch_steps.h"
#include "options.h"
#include "pins.h"
#include "poll_thread.h"
#include "program_log.h"

namespace sarnel_hal {

class Instance : private sarnel_common::PollHandler {
public:
    // Takes the card's lock (unless --shared): throws sarnel_common::Failure when another program
    // holds it. Opens nothing yet. `log` must outlive the instance.
    Instance(const sarnel_common::CardChoice& card, const Options& options, sarnel_common::Log& log);
    ~Instance() override;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const std::string& name() const { return keeper_.name(); }
    // The pins to serve, before start().
    void attach(Pins* pins) { pins_ = pins; }
    // The first open, before HAL sees the component: throws sarnel_common::Failure for a device
    // that is no serial port (any other failure is tried again at each poll).
    void open_first() { keeper_.open_at_start(); }
    void start();
    // Returns once the thread has ended: at most one card call (its time-out and retries) later.
    void stop();

private:
    void polled(sarnel_common::CardKeeper& keeper, int result, sarnel_common::CardChange change) override;
    void round_done(std::int64_t woke_ns, std::int64_t deadline_ns) override;
    bool between_polls(std::int64_t deadline_ns) override;

    void write_requests();
    void write_outputs(std::uint8_t wanted);
    void step_latches();
    void publish(std::int64_t now_ns);
    void finish(); // at a clean end, in the poll thread: what --outputs-on-exit asks
    void log(const std::string& line);

    const OutputsOnExit outputs_on_exit_;
    sarnel_common::Log& log_;
    sarnel_common::CardKeeper keeper_;
    Pins* pins_ = nullptr;

    // The poll thread's own state.
    std::int64_t start_ns_ = 0;
    bool opened_ = false;
    LatchSteps latches_;
    std::uint32_t write_failures_ = 0; // outputs and presets the card did not take or confirm
    std::uint32_t heartbeat_ = 0;      // one more at each poll, so that a stalled or killed component shows
    bool outputs_known_ = false;       // the card's outputs are confirmed to be outputs_
    bool outputs_failing_ = false;
    bool outputs_drifted_ = false; // a sample showed other outputs than the confirmed ones
    std::uint8_t outputs_ = 0;
    bool last_trigger_ = false;
    bool scale_warned_[3] = {false, false, false};

    sarnel_common::PollThread thread_; // last: stopped before the rest goes
};

} // namespace sarnel_hal
