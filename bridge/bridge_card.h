// One card's thread: opens the card (again and again while it does not answer), polls it at
// absolute deadlines, takes its probe events, runs its queued commands in the time the poll
// leaves, and hands everything to the card's outbox.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "command.h"
#include "log.h"
#include "outbox.h"
#include "sarnel_card.h"

namespace sarnel_common {
class CaptureFile;
}

namespace sarnel_mqtt {

struct CardSettings {
    std::string name;
    std::string uri;
    int reply_timeout_ms = 0; // 0: the link's default
    int retries = 0;
    int rate = 50;
    std::optional<int> resolution;
    bool confirm = true;
};

class CardWorker {
public:
    CardWorker(CardSettings settings, Outbox& outbox, Log& log, sarnel_common::CaptureFile* capture);
    ~CardWorker();
    CardWorker(const CardWorker&) = delete;
    CardWorker& operator=(const CardWorker&) = delete;

    // Before start(): the first open. Its result: SARNEL_OK, or why the card could not be opened
    // (the thread then tries again at each poll; SARNEL_E_INVALID and SARNEL_E_NOT_SERIAL are the
    // caller's to refuse).
    int open_first();
    void start();
    void stop(); // returns once the thread has ended (within about 0.1 s of its current card call)

    // From the MQTT thread: queues a checked command. Empty when queued, else why it was refused.
    std::string submit(const Command& command, const std::string& topic, const std::string& payload);

    const CardSettings& settings() const { return settings_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Queued {
        Command command;
        std::string topic;
        std::string payload;
        Clock::time_point since;
    };

    void run();
    int open_card();
    void opened();
    void poll_once();
    void read_ports();
    void run_commands(Clock::time_point deadline);
    void lose(const std::string& why);
    void refuse_queued(const std::string& why);
    void sleep_until(Clock::time_point deadline);
    std::string what(const std::string& doing, int result) const;

    CardSettings settings_;
    Outbox& outbox_;
    Log& log_;
    sarnel_common::CaptureFile* capture_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> online_{false};
    std::thread thread_;

    std::mutex queue_mutex_;
    std::deque<Queued> queue_;

    // Poll thread only (and open_first before it starts).
    sarnel_card* card_ = nullptr;
    Clock::duration period_{};
    Clock::duration last_command_{};
    int failures_ = 0;
    int last_open_result_ = SARNEL_OK;
    bool lost_reported_ = false;
    Clock::time_point last_answer_{};
};

} // namespace sarnel_mqtt
