// One card served as HAL pins: its poll thread, on absolute deadlines, and everything it writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "latch_steps.h"
#include "options.h"
#include "pins.h"
#include "sarnel_card.h"

namespace sarnel_hal {

class Instance {
public:
    Instance(const CardSpec& spec, const Options& options, Pins* pins);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void start();
    // Returns once the thread has ended: at most one card call (its time-out and retries) later.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void poll();
    bool open_card();
    void read_card();
    void write_requests();
    void publish(Clock::time_point now);
    void finish();         // at a clean end, in the poll thread: what --outputs-on-exit asks
    void fail(int result); // counts the failure in errors
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const CardSpec spec_;
    const int requested_rate_;
    const OutputsOnExit outputs_on_exit_;
    sarnel_options open_options_{};
    Pins* const pins_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;

    // The poll thread's own state.
    sarnel_card* card_ = nullptr;
    Clock::duration period_;
    LatchSteps latches_;
    bool answering_ = false; // the last poll's sample was read
    bool ever_answered_ = false;
    int last_failure_ = 0; // the result that made the card count as lost, for the log
    Clock::time_point last_good_;
    std::int32_t counts_[3] = {0, 0, 0};
    std::uint32_t status_ = 0;
    std::uint16_t inputs_ = 0;
    std::uint32_t errors_ = 0;
    std::uint32_t heartbeat_ = 0; // one more at each poll, so that a stalled or killed component shows
    bool outputs_known_ = false;  // the card's outputs are confirmed to be outputs_
    bool outputs_failing_ = false;
    bool outputs_drifted_ = false; // a sample showed other outputs than the confirmed ones
    std::uint8_t outputs_ = 0;
    bool last_trigger_ = false;
    bool scale_warned_[3] = {false, false, false};
};

} // namespace sarnel_hal
