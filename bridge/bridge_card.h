// One card of the bridge: its link (opened again while it does not answer), what its polls found,
// its probe events and its queued commands. The poll group holding the card makes these calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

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
    std::string name;
    std::string uri;
    int reply_timeout_ms = 0; // 0: the link's default
    int retries = 0;
    int rate = 50; // polls per second asked for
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

    BridgeCard(CardSettings settings, Outbox& outbox, Log& log, sarnel_common::CaptureFile* capture);
    ~BridgeCard(); // closes the card
    BridgeCard(const BridgeCard&) = delete;
    BridgeCard& operator=(const BridgeCard&) = delete;

    // Before the polls start: the first open. Its result: SARNEL_OK, or why the card could not be
    // opened (it is then opened again at each poll; SARNEL_E_INVALID and SARNEL_E_NOT_SERIAL are
    // the caller's to refuse).
    int open_first();

    // From the MQTT thread: queues a checked command. Empty when queued, else why it was refused.
    // The result goes to `reply` once the command ran.
    std::string submit(const Command& command, const std::string& topic, const std::string& payload,
                       const Reply& reply = {});

    const CardSettings& settings() const { return settings_; }
    int link() const { return link_; } // SARNEL_LINK_UDP or SARNEL_LINK_RS485, from the uri

    // ---- The poll group's side: one thread at a time.
    sarnel_card* handle() const { return card_; }
    bool online() const { return online_; }
    // Between two polls: the period while the card answers, longer while it is lost.
    Clock::duration wait() const;
    Clock::duration period() const { return period_; }
    // No link open yet: opens it. True when it opened (the card answers now).
    bool reopen();
    // What one read of the card's sample gave: publishes it, or counts the failure (the card is
    // lost after several). True when the card answered.
    bool took(int result, const sarnel_sample& sample);
    // After took() answered true: takes the probe event the sample's status shows, if any (more
    // exchanges with the card, so after the positions of every card in the round are out).
    void take_probe_event(const sarnel_sample& sample);
    // Runs queued commands while the time they take still fits before `deadline`.
    void run_commands(Clock::time_point deadline);

    Clock::time_point next{}; // the poll group's: when the card is read next

private:
    struct Queued {
        Command command;
        std::string topic;
        std::string payload;
        Clock::time_point since;
        Reply reply;
    };

    int open_card();
    void opened();
    // True when a status, input or output bit changed.
    bool publish_ports(std::uint32_t status, std::uint16_t inputs, std::uint8_t outputs);
    void publish_ha_state(bool now);
    void refuse(const Queued& q, const std::string& why);
    void lose(const std::string& why);
    void refuse_queued(const std::string& why);
    std::string what(const std::string& doing, int result) const;

    CardSettings settings_;
    Outbox& outbox_;
    Log& log_;
    sarnel_common::CaptureFile* capture_;
    int link_ = 0;
    Clock::duration period_{};
    std::atomic<bool> online_{false};

    std::mutex queue_mutex_;
    std::deque<Queued> queue_;

    // The poll group's (and open_first's before the polls start).
    sarnel_card* card_ = nullptr;
    Clock::duration last_command_{};
    int failures_ = 0;
    int last_open_result_ = SARNEL_OK;
    bool lost_reported_ = false;
    Clock::time_point last_answer_{};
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
