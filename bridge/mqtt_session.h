// The MQTT thread: one broker connection at a time, back-off between attempts, publishing what
// the outbox holds, and the commands on PREFIX/NAME/set/ when they are allowed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "card.h"
#include "log.h"
#include "outbox.h"
#include "topics.h"

struct mosquitto;
struct mosquitto_message;

namespace sarnel_mqtt {

struct SessionSettings {
    std::string host;
    int port = 1883;
    std::string client_id;
    std::string username;
    std::string password; // never logged
    std::string tls_ca;
    bool allow_commands = false;
};

class MqttSession {
public:
    MqttSession(SessionSettings settings, Topics topics, Outbox& outbox, Card& card, Log& log);
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    void start();
    // Delivers what is still waiting (bounded), publishes "offline", disconnects and ends the thread.
    void stop();

private:
    enum class Outcome { lost, stopped };

    void run();
    mosquitto* make_client(std::string& error);
    Outcome serve(mosquitto* client);
    bool publish(mosquitto* client, int* mid, const std::string& topic, const std::string& payload, int qos,
                 bool retain);
    bool flush(mosquitto* client); // false when a publish failed (the connection is gone)
    void finish(mosquitto* client);
    bool wait_stop(long milliseconds); // true when a stop was asked for
    bool pump(mosquitto* client, int timeout_ms);

    static void on_connect(mosquitto*, void* self, int rc);
    static void on_publish(mosquitto*, void* self, int mid);
    static void on_message(mosquitto*, void* self, const mosquitto_message* message);
    struct Incoming {
        std::string topic;
        std::string payload;
        bool retained = false;
    };
    void after_callbacks(mosquitto* client);
    void handle_command(mosquitto* client, const Incoming& message);
    void publish_error(mosquitto* client, const std::string& payload);

    SessionSettings settings_;
    Topics topics_;
    Outbox& outbox_;
    Card& card_;
    Log& log_;
    int stop_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    // Loop thread only.
    bool connected_ = false;
    bool subscribe_due_ = false;
    std::vector<Incoming> incoming_; // commands that arrived during the last loop step
    std::chrono::steady_clock::time_point connected_at_{};
    int refused_code_ = 0; // the broker refused the connection (CONNACK code)
    int offline_mid_ = -1;
    bool offline_acknowledged_ = false;
    std::string last_failure_;
    std::string loop_error_; // why the last loop step failed
};

} // namespace sarnel_mqtt
