// sarnel-mqtt --homeassistant-remove: clears the Home Assistant discovery configs and the retained
// states of cards (or of the whole bridge) at the broker, and ends.
#include "ha_remove.h"

#include <chrono>
#include <cstdio>
#include <set>

#include <mqtt_protocol.h>
#include <nlohmann/json.hpp>

namespace sarnel_mqtt {

namespace {

using Clock = std::chrono::steady_clock;
// Waited out in full, since the broker does not say when the last retained message has been sent.
constexpr auto kFindTime = std::chrono::milliseconds(1000); // for the retained configs to arrive
constexpr auto kAnswerTime = std::chrono::seconds(10);      // for the broker's answers

// What the MQTT callbacks and remove_discovery() share, passed to them as the client's user
// pointer. The callbacks run inside mosquitto_loop(), on the caller's thread, so there is no lock.
struct Removal {
    const DiscoverySettings* discovery = nullptr;
    std::vector<std::string> cards;
    bool whole_bridge = false;
    bool connected = false;
    int refused = 0;
    // A set, because a topic can be both worked out in advance and found at the broker, and is
    // then cleared once.
    std::set<std::string> clear;  // topics to clear
    std::set<int> unacknowledged; // clearings sent, not yet taken
    std::size_t configs = 0;      // discovery configs among them

    // A config found under our nodes: one of a chosen card's (its device), any with the whole bridge.
    void found(const std::string& topic, const std::string& payload) {
        bool ours = whole_bridge;
        const auto j = nlohmann::json::parse(payload, nullptr, false);
        for (const std::string& card : cards) {
            // The slashes on both sides make this match a whole topic level, so one card's node is
            // not found inside a longer one.
            if (topic.find("/" + escaped_node(*discovery, card) + "/") != std::string::npos)
                ours = true;
            // The identifiers must be exactly this one id. A config of another card, or of the
            // bridge's own device, is therefore left alone unless the whole bridge is removed.
            if (!j.is_discarded() && j.is_object() && j.contains("device") && j["device"].is_object() &&
                j["device"].value("identifiers", nlohmann::json::array()) ==
                    nlohmann::json::array({card_device_id(*discovery, card)}))
                ours = true;
        }
        if (ours)
            clear.insert(topic);
    }
};

} // namespace

// Connects, collects topics, then clears them and waits for the acknowledgements. Returns 0 once
// the broker has acknowledged every clearing, else 1 with a warning in the log.
int remove_discovery(const SessionSettings& session, const DiscoverySettings& discovery,
                     const std::vector<std::string>& cards, bool whole_bridge, Log& log) {
    Removal r;
    r.discovery = &discovery;
    r.cards = cards;
    r.whole_bridge = whole_bridge;
    const std::string where = session.host + ":" + std::to_string(session.port);

    // Another client id than the bridge's, which may be running.
    mosquitto* c = mosquitto_new((session.client_id + "-remove").c_str(), true, &r);
    if (!c) {
        log.warn("cannot create an MQTT client");
        return 1;
    }
    // Must come before the connect. The refusal code is later put into words by
    // mosquitto_reason_string(), which expects MQTT 5 reason codes.
    mosquitto_int_option(c, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(c, [](mosquitto*, void* user, int rc, int, const mosquitto_property*) {
        auto* self = static_cast<Removal*>(user);
        self->connected = rc == 0;
        self->refused = rc;
    });
    mosquitto_message_v5_callback_set(
        c, [](mosquitto*, void* user, const mosquitto_message* m, const mosquitto_property*) {
            // The retain flag marks messages the broker had stored; an empty payload has nothing
            // left to clear. The payload has no closing NUL, hence the explicit length.
            if (m->retain && m->payloadlen > 0)
                static_cast<Removal*>(user)->found(m->topic,
                                                   std::string(static_cast<const char*>(m->payload),
                                                               static_cast<std::size_t>(m->payloadlen)));
        });
    // At QoS 1 this runs when the broker's acknowledgement arrives, so an id leaves the set only
    // then.
    mosquitto_publish_v5_callback_set(c, [](mosquitto*, void* user, int mid, int, const mosquitto_property*) {
        static_cast<Removal*>(user)->unacknowledged.erase(mid);
    });
    // Carries the first failure through the set-up: each later step runs only while rc is still a
    // success.
    int rc = MOSQ_ERR_SUCCESS;
    if (!session.username.empty())
        rc = mosquitto_username_pw_set(c, session.username.c_str(),
                                       session.password.empty() ? nullptr : session.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !session.tls_ca.empty())
        rc = mosquitto_tls_set(c, session.tls_ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect(c, session.host.c_str(), session.port, 10);
    // Runs the network loop until done() holds, the time is up or an error occurs, and is true
    // only for the first. It writes to the outer rc, so the caller can tell an error from a
    // timeout. One pass may wait 100 ms, so `until` can be overrun by about that much.
    const auto step = [&](Clock::time_point until, auto done) {
        while (rc == MOSQ_ERR_SUCCESS && !done() && Clock::now() < until)
            rc = mosquitto_loop(c, 100, 1);
        return rc == MOSQ_ERR_SUCCESS && done();
    };
    if (rc != MOSQ_ERR_SUCCESS ||
        !step(Clock::now() + kAnswerTime, [&] { return r.connected || r.refused; }) || !r.connected) {
        // The refusal is named first, because a broker that refuses also tends to close the
        // connection, and the socket error would hide the reason.
        log.warn("cannot reach the broker at " + where + ": " +
                 (r.refused                ? mosquitto_reason_string(r.refused)
                  : rc != MOSQ_ERR_SUCCESS ? mosquitto_strerror(rc)
                                           : "no answer"));
        mosquitto_destroy(c);
        return 1;
    }

    // What the bridge publishes for the cards in every form, and what is found under its nodes.
    DiscoverySettings every = discovery;
    for (const std::string& card : cards) {
        const Topics topics(discovery.topic_prefix, card);
        // allow_commands moves outputs and lights to other components and adds the buttons, so
        // both values are needed to reach all topics. Topics that come out the same in several
        // forms fall together in the set.
        for (const bool commands : {false, true}) {
            for (const bool legacy : {false, true}) {
                every.allow_commands = commands;
                every.legacy_ids = legacy;
                for (const auto& [topic, payload] :
                     discovery_configs(every, DiscoveryCard{card, std::nullopt, true, ""}, topics))
                    r.clear.insert(topic);
            }
        }
    }
    if (whole_bridge)
        r.clear.insert(bridge_config(discovery).first);
    for (const std::string& topic : discovery_sweep_topics(discovery, cards))
        mosquitto_subscribe_v5(c, nullptr, topic.c_str(), 1, 0, nullptr);
    // The condition is never true, so this runs for the whole kFindTime while found() adds to
    // r.clear.
    step(Clock::now() + kFindTime, [] { return false; });
    rc = MOSQ_ERR_SUCCESS;
    r.configs = r.clear.size();
    for (const std::string& card : cards) {
        for (const std::string& topic : Topics(discovery.topic_prefix, card).retained)
            r.clear.insert(topic);
    }
    // The will topic belongs to the bridge as a whole, so removing single cards leaves it.
    if (whole_bridge && session.bridge_state)
        r.clear.insert(session.will_topic);

    for (const std::string& topic : r.clear) {
        int mid = 0;
        // An empty retained message makes the broker drop the one it holds. QoS 1 is needed for
        // the acknowledgements that are counted below.
        rc = mosquitto_publish_v5(c, &mid, topic.c_str(), 0, nullptr, 1, true, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            break;
        // Adding the id after the publish is early enough: the callback that erases it runs from
        // mosquitto_loop(), which is not called before this loop has ended.
        r.unacknowledged.insert(mid);
    }
    const bool taken =
        rc == MOSQ_ERR_SUCCESS && step(Clock::now() + kAnswerTime, [&] { return r.unacknowledged.empty(); });
    mosquitto_disconnect(c);
    // One more pass lets the disconnect go out before the client is freed.
    mosquitto_loop(c, 100, 1);
    mosquitto_destroy(c);
    if (!taken) {
        log.warn("the broker at " + where + " did not take every clearing: " +
                 (rc != MOSQ_ERR_SUCCESS ? mosquitto_strerror(rc) : "no answer"));
        return 1;
    }
    log.detail("cleared " + std::to_string(r.clear.size()) + " retained topics at " + where);
    return 0;
}

} // namespace sarnel_mqtt
