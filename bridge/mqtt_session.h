// The MQTT thread: one broker connection for all cards, back-off between attempts, publishing
// what the cards' outboxes hold, and the commands on PREFIX/NAME/set/ when they are allowed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <optional>
#include <set>

#include <mosquitto.h>

#include "bridge_card.h"
#include "discovery.h"
#include "log.h"
#include "outbox.h"
#include "tls_watch.h"
#include "topics.h"
#include "waker.h"

namespace sarnel_mqtt {

struct SessionSettings {
    std::string host;
    int port = 1883;
    std::string client_id;
    std::string username;
    std::string password; // never logged
    std::string tls_ca;
    bool allow_commands = false;
    // The last will's topic: the card's state with one card, the bridge's state with several.
    std::string will_topic;
    bool bridge_state = false; // will_topic is the bridge's own state topic (several cards)
    // A second topic that says "online" and must say "offline" when the bridge dies (the one
    // card's availability): the last will of a second connection. Empty: none.
    std::string second_will_topic;
    std::optional<DiscoverySettings> discovery; // Home Assistant discovery
};

// One card as the session sees it.
struct SessionCard {
    Topics topics;
    Outbox* outbox = nullptr;
    BridgeCard* card = nullptr;
    DiscoveryCard discovery; // its firmware as last published
};

class MqttSession {
public:
    MqttSession(SessionSettings settings, std::vector<SessionCard> cards, Waker& waker, Log& log);
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    void start();
    // Delivers what is still waiting (bounded), publishes "offline", disconnects and ends the thread.
    void stop();

private:
    enum class Outcome { kLost, kStopped };

    void run();
    mosquitto* make_client(std::string& error, TlsWatch* tls, const std::string& id, const std::string& will,
                           bool second);
    void ready(); // both connections are up: the session is connected
    Outcome serve(mosquitto* client);
    bool publish(mosquitto* client, int* mid, const std::string& topic, const std::string& payload, int qos,
                 bool retain);
    bool flush(mosquitto* client); // false when a publish failed (the connection is gone)
    bool flush_card(mosquitto* client, SessionCard& card);
    std::size_t latch_waiting();
    void finish(mosquitto* client);
    bool wait_stop(long milliseconds); // true when a stop was asked for
    bool pump(mosquitto* client, int timeout_ms);
    bool closed(); // the socket is gone: why, in loop_rc_ and loop_error_

    static void on_connect(mosquitto*, void* self, int rc, int flags, const mosquitto_property* properties);
    static void on_second_connect(mosquitto*, void* self, int rc, int flags,
                                  const mosquitto_property* properties);
    static void on_disconnect(mosquitto*, void* self, int rc, const mosquitto_property* properties);
    static void on_publish(mosquitto*, void* self, int mid, int reason, const mosquitto_property* properties);
    static void on_message(mosquitto*, void* self, const mosquitto_message* message,
                           const mosquitto_property* properties);
    struct Incoming {
        std::string topic;
        std::string payload;  // at most kLongestCommandPayload + 1 bytes of it
        std::size_t size = 0; // the payload's whole length
        bool retained = false;
        Reply reply; // MQTT v5 response topic and correlation data
    };
    void after_callbacks(mosquitto* client);
    void handle_command(mosquitto* client, const Incoming& message);
    void publish_error(mosquitto* client, const SessionCard& card, const std::string& payload);
    bool publish_response(mosquitto* client, const Response& response);
    bool publish_discovery(mosquitto* client, const SessionCard& card);
    void sweep(mosquitto* client, const std::string& topic, const std::string& payload);
    void end_sweep(mosquitto* client);

    SessionSettings settings_;
    std::vector<SessionCard> cards_;
    Waker& waker_;
    Log& log_;
    int stop_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    // Loop thread only.
    int protocol_ = 0;            // MQTT v5 unless the broker speaks only 3.1.1
    bool connected_ = false;      // the session (both connections) is up
    bool main_connected_ = false; // the connection that publishes
    mosquitto* second_ = nullptr; // the connection of the second will, while it is being used
    bool second_connected_ = false;
    mosquitto* second_refused_ = nullptr; // refused, destroyed when the attempt ends
    bool second_refused_said_ = false;
    bool subscribe_due_ = false;
    bool discovery_due_ = false;
    std::vector<Incoming> incoming_; // commands that arrived during the last loop step
    std::vector<Incoming> found_;    // retained configs that arrived during the last loop step
    std::set<std::string> configs_;  // the config topics published now
    std::vector<std::string> sweep_topics_;
    std::chrono::steady_clock::time_point sweep_end_{};
    bool sweeping_ = false;
    Outbox::Work work_;   // reused by each flush
    std::string payload_; // the positions message being published
    std::chrono::steady_clock::time_point connected_at_{};
    int refused_code_ = 0;    // the broker refused the connection (CONNACK code)
    int disconnect_code_ = 0; // the broker's reason for ending it (MQTT v5 DISCONNECT)
    int offline_mid_ = -1;
    bool offline_acknowledged_ = false;
    std::string last_failure_;
    std::string loop_error_; // why the last loop step failed
    int loop_rc_ = 0;        // and its libmosquitto result
};

} // namespace sarnel_mqtt
