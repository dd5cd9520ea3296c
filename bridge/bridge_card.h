// One card of the bridge on the card keeper: what its polls found, its probe events and its queued
// commands, run in the time between polls. The card group holding it makes these calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "card_keeper.h"
#include "command.h"
#include "log.h"
#include "outbox.h"
#include "payloads.h"
#include "sarnel_card.h"

namespace sarnel_common {
class CaptureFile;
}

namespace sarnel_mqtt {

struct CardSettings {
    sarnel_common::CardChoice choice;
    sarnel_common::KeeperSettings keeper;
    double rate = 50; // polls per second, capped at the link's
    std::optional<int> resolution;
    bool confirm = true;
    double ha_rate = 0; // Home Assistant's state per second; 0: none
};

// Where a command's result goes besides the error topic (MQTT v5 request/response): empty topic
// for none.
struct Reply {
    std::string topic;
    std::string correlation;
};

class BridgeCard {
public:
    using Clock = std::chrono::steady_clock;

    // Takes the card's lock unless shared (throws sarnel_common::Failure when another program
    // holds it).
    BridgeCard(CardSettings settings, Outbox& outbox, Log& log, sarnel_common::CaptureFile* capture);
    ~BridgeCard() = default; // the keeper closes the card
    BridgeCard(const BridgeCard&) = delete;
    BridgeCard& operator=(const BridgeCard&) = delete;

    // Before the polls start: the first open. Its result: SARNEL_OK, or why the card could not be
    // opened (it is then opened again at each poll, and lost by the keeper's rule). Throws
    // sarnel_common::Failure for a device that is no serial port.
    int open_first();

    // From the MQTT thread: queues a checked command. Empty when queued, else why it was refused.
    // The result goes to `reply` once the command ran.
    std::string submit(const Command& command, const std::string& topic, const std::string& payload,
                       const Reply& reply = {});

    const CardSettings& settings() const { return settings_; }
    const std::string& name() const { return settings_.choice.name; }
    int link() const { return settings_.choice.link; }
    bool online() const { return online_; }
    sarnel_common::CardKeeper& keeper() { return keeper_; }

    // ---- The card group's side: one thread at a time.
    // After each poll: its result (the keeper's sample fresh when SARNEL_OK) and what changed.
    void polled(int result, sarnel_common::CardChange change);
    // After the round its poll was in: the MQTT thread is woken once for what the round added (the
    // first card's wakes it, the others find it woken).
    void round_done() { outbox_.notify(); }
    // Before the wait for the next poll, due at `deadline_ns` on the loop's clock: queued commands.
    void between_polls(std::int64_t deadline_ns);

private:
    struct Queued {
        Command command;
        std::string topic;
        std::string payload;
        Clock::time_point since;
        Reply reply;
    };

    void opened();
    void lose();
    void publish_sample(const sarnel_sample& sample);
    void publish_events();
    // True when a status, input or output bit changed.
    bool publish_ports(std::uint32_t status, std::uint16_t inputs, std::uint8_t outputs);
    void publish_ha_state(bool now);
    void run_commands(Clock::time_point deadline);
    void refuse(const Queued& q, const std::string& why);
    void refuse_queued(const std::string& why);

    CardSettings settings_;
    Outbox& outbox_;
    Log& log_;
    sarnel_common::CardKeeper keeper_;
    Clock::duration period_{};
    std::atomic<bool> online_{false};

    std::mutex queue_mutex_;
    std::deque<Queued> queue_;

    // The card group's (and open_first's before the polls start).
    Clock::duration last_command_{};
    bool lost_reported_ = false;
    // What was last published of the status and ports, so that unchanged ones cost nothing.
    bool ports_known_ = false;
    std::uint32_t last_status_ = 0;
    std::uint16_t last_inputs_ = 0;
    std::uint8_t last_outputs_ = 0;
    // Home Assistant's state: what it holds, when it is due next, whether a change awaits it.
    HaState ha_;
    Clock::duration ha_period_{};
    Clock::time_point ha_next_{};
    bool ha_changed_ = false;
};

} // namespace sarnel_mqtt
