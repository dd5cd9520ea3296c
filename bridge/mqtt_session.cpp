// The MQTT thread: one broker connection for all cards, back-off between attempts, publishing
// what the cards' outboxes hold, and the commands on PREFIX/NAME/set/ when they are allowed.
// Every libmosquitto call happens on this thread; the card threads only fill their outboxes.
#include "mqtt_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "command.h"
#include "payloads.h"

namespace sarnel_mqtt {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kKeepAliveSeconds = 10;
constexpr long kFirstBackOffMs = 500;
constexpr long kLongestBackOffMs = 10000;
constexpr long kTakenOverBackOffMs = 5000; // another client took our id: wait at least this
constexpr long kLongestTakenOverMs = 60000;
constexpr milliseconds kConnectTimeout{10000}; // for the broker's answer to a connection
constexpr milliseconds kDrainTimeout{2000};    // at a stop, for the latch events still waiting
constexpr milliseconds kOfflineTimeout{1000};  // at a stop, for the broker to take "offline"
constexpr std::size_t kLatchWindow = 20;       // latch events sent and not yet acknowledged, per card
constexpr milliseconds kSteadyConnection{5000};
constexpr milliseconds kSweepTime{1000}; // after connecting, for the retained configs to arrive

// libmosquitto's texts end in a full stop; ours go on after them ("...; trying again in 500 ms").
std::string without_stop(std::string text) {
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

std::string reason_of(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    if (rc == MOSQ_ERR_KEEPALIVE)
        return "the broker did not answer within the keep-alive time (" + std::to_string(kKeepAliveSeconds) +
               " s)";
    return without_stop(mosquitto_strerror(rc));
}

// Holds the client's partial TCP segments back while it lives (TCP_CORK), so that the messages of
// one flush go out together, and pushes them out when it ends; TCP_NODELAY holds for the rest.
class Cork {
public:
    explicit Cork(mosquitto* client) : client_(client), fd_(mosquitto_socket(client)) { set(1); }
    ~Cork() {
        if (mosquitto_socket(client_) == fd_) // not a descriptor closed meanwhile and taken again
            set(0);
    }
    Cork(const Cork&) = delete;
    Cork& operator=(const Cork&) = delete;

private:
    void set(int on) const {
        if (fd_ >= 0)
            setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
    mosquitto* client_;
    int fd_;
};

// The device's sw_version from the firmware topic's payload.
std::string firmware_of(const std::string& payload) {
    const auto j = nlohmann::json::parse(payload, nullptr, false);
    return j.is_object() ? firmware_text(j.value("arm", 0u), j.value("fpga", 0u)) : std::string();
}

} // namespace

MqttSession::MqttSession(SessionSettings settings, std::vector<SessionCard> cards, Waker& waker, Log& log)
    : settings_(std::move(settings)), cards_(std::move(cards)), waker_(waker), log_(log),
      protocol_(MQTT_PROTOCOL_V5) {
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0)
        throw std::runtime_error(std::string("cannot create an event descriptor: ") + std::strerror(errno));
}

MqttSession::~MqttSession() {
    stop();
    close(stop_fd_);
}

void MqttSession::start() {
    thread_ = std::thread([this] { run(); });
}

void MqttSession::stop() {
    if (!stop_.exchange(true)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stop_fd_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
}

bool MqttSession::wait_stop(long ms) {
    pollfd fd{stop_fd_, POLLIN, 0};
    const auto end = Clock::now() + milliseconds(ms);
    while (!stop_) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        poll(&fd, 1, static_cast<int>(left));
    }
    return true;
}

mosquitto* MqttSession::make_client(std::string& error, TlsWatch* tls, const std::string& id,
                                    const std::string& will, bool second) {
    mosquitto* c = mosquitto_new(id.c_str(), true, this);
    if (!c) {
        error = "cannot create an MQTT client: " + std::string(std::strerror(errno));
        return nullptr;
    }
    mosquitto_int_option(c, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    mosquitto_int_option(c, MOSQ_OPT_TCP_NODELAY, 1);
    if (second) {
        mosquitto_connect_v5_callback_set(c, &MqttSession::on_second_connect);
    } else {
        mosquitto_connect_v5_callback_set(c, &MqttSession::on_connect);
        mosquitto_disconnect_v5_callback_set(c, &MqttSession::on_disconnect);
        mosquitto_publish_v5_callback_set(c, &MqttSession::on_publish);
        mosquitto_message_v5_callback_set(c, &MqttSession::on_message);
    }
    int rc = mosquitto_will_set(c, will.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.username.empty())
        rc = mosquitto_username_pw_set(c, settings_.username.c_str(),
                                       settings_.password.empty() ? nullptr : settings_.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && tls) {
        // libmosquitto's own TLS settings on a context of ours, which only watches the check.
        rc = tls->context() ? mosquitto_void_option(c, MOSQ_OPT_SSL_CTX, tls->context()) : MOSQ_ERR_TLS;
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_int_option(c, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_set(c, settings_.tls_ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up the MQTT client: " + reason_of(rc);
        mosquitto_destroy(c);
        return nullptr;
    }
    return c;
}

void MqttSession::run() {
    long back_off = kFirstBackOffMs;
    const std::string where = settings_.host + ":" + std::to_string(settings_.port);
    while (!stop_) {
        std::string failure;
        Outcome outcome = Outcome::kLost;
        bool was_connected = false;
        bool taken_over = false;
        // Outlives the client, whose TLS check calls it.
        std::unique_ptr<TlsWatch> tls;
        if (!settings_.tls_ca.empty())
            tls = std::make_unique<TlsWatch>(settings_.host, settings_.tls_ca);
        if (mosquitto* c =
                make_client(failure, tls.get(), settings_.client_id, settings_.will_topic, false)) {
            connected_ = false;
            main_connected_ = false;
            second_connected_ = false;
            // A killed bridge leaves no "online": the broker ends the second connection too and
            // publishes its will. Without one (it could not be made) the first topic still says it.
            std::string second_failure;
            second_ = settings_.second_will_topic.empty()
                          ? nullptr
                          : make_client(second_failure, tls.get(), settings_.client_id + "-will",
                                        settings_.second_will_topic, true);
            refused_code_ = 0;
            disconnect_code_ = 0;
            offline_mid_ = -1;
            offline_acknowledged_ = false;
            subscribe_due_ = false;
            discovery_due_ = false;
            sweeping_ = false;
            incoming_.clear();
            found_.clear();
            loop_error_ = "no answer";
            loop_rc_ = MOSQ_ERR_SUCCESS;
            const int rc =
                mosquitto_connect_async(c, settings_.host.c_str(), settings_.port, kKeepAliveSeconds);
            if (rc == MOSQ_ERR_SUCCESS && second_ &&
                mosquitto_connect_async(second_, settings_.host.c_str(), settings_.port, kKeepAliveSeconds) !=
                    MOSQ_ERR_SUCCESS) {
                mosquitto_destroy(second_);
                second_ = nullptr;
            }
            if (rc != MOSQ_ERR_SUCCESS) {
                // The TLS handshake may already end within the connect, when the broker answers
                // the first message at once: its refusal is named here as in the loop.
                const std::string refusal = tls ? tls->refusal() : std::string();
                failure = "cannot reach the broker at " + where + ": " +
                          (refusal.empty() ? reason_of(rc) : refusal);
            } else {
                outcome = serve(c);
                was_connected = connected_;
                // MQTT 5 brokers may say so (DISCONNECT 142); mosquitto just closes the older
                // connection, which then ends at once after its CONNACK.
                taken_over = disconnect_code_ == MQTT_RC_SESSION_TAKEN_OVER ||
                             (was_connected && outcome == Outcome::kLost && loop_rc_ == MOSQ_ERR_CONN_LOST &&
                              Clock::now() - connected_at_ < kSteadyConnection);
                if (refused_code_ == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && protocol_ == MQTT_PROTOCOL_V5) {
                    // A broker of MQTT 3.1.1 only: retained commands can then be seen at a connection only.
                    protocol_ = MQTT_PROTOCOL_V311;
                    log_.warn("the broker at " + where + " does not speak MQTT 5; using MQTT 3.1.1");
                    back_off = 0;
                } else if (refused_code_ != 0) {
                    failure =
                        "the broker at " + where + " refused the connection: " +
                        without_stop(protocol_ == MQTT_PROTOCOL_V5 ? mosquitto_reason_string(refused_code_)
                                                                   : mosquitto_connack_string(refused_code_));
                } else if (taken_over) {
                    failure = "another client took the id " + settings_.client_id + " at the broker at " +
                              where + " (a second bridge with the same --id?)";
                } else if (outcome == Outcome::kLost && !was_connected) {
                    const std::string refusal = tls ? tls->refusal() : std::string();
                    failure = "cannot reach the broker at " + where + ": " +
                              (refusal.empty() ? loop_error_ : refusal);
                } else if (outcome == Outcome::kLost) {
                    failure = "lost the connection to the broker at " + where + ": " + loop_error_;
                }
            }
            for (SessionCard& card : cards_)
                card.outbox->set_connected(false);
            connected_ = false;
            // Ended without a DISCONNECT: the broker publishes its will, which says what the
            // first connection's last message or will said.
            if (second_)
                mosquitto_destroy(second_);
            if (second_refused_)
                mosquitto_destroy(second_refused_);
            second_ = nullptr;
            second_refused_ = nullptr;
            mosquitto_destroy(c);
        }
        if (outcome == Outcome::kStopped)
            break;
        if (back_off == 0) {
            back_off = kFirstBackOffMs;
            continue;
        }
        // A connection that held starts the back-off afresh; one cut short at once (a broker
        // that drops us) does not. Another client under the same id: a longer one, so that
        // the two do not knock each other off in a tight loop.
        if (was_connected && !taken_over && Clock::now() - connected_at_ >= kSteadyConnection)
            back_off = kFirstBackOffMs;
        if (taken_over)
            back_off = std::max(back_off, kTakenOverBackOffMs);
        // The same failure over and over is said once (every time with --verbose).
        if (failure != last_failure_)
            log_.warn(failure + "; trying again in " + std::to_string(back_off) + " ms");
        else
            log_.detail(failure + "; trying again in " + std::to_string(back_off) + " ms");
        last_failure_ = was_connected && !taken_over ? std::string() : failure;
        if (wait_stop(back_off))
            break;
        back_off = std::min(back_off * 2, taken_over ? kLongestTakenOverMs : kLongestBackOffMs);
    }
}

bool MqttSession::closed() {
    // libmosquitto closes the socket itself when the keep-alive time passes without an answer,
    // and says so only to the disconnect callback.
    loop_rc_ = disconnect_code_ == MOSQ_ERR_KEEPALIVE ? MOSQ_ERR_KEEPALIVE : MOSQ_ERR_CONN_LOST;
    loop_error_ = reason_of(loop_rc_);
    return false;
}

bool MqttSession::pump(mosquitto* c, int timeout_ms) {
    const int sock = mosquitto_socket(c);
    if (sock < 0)
        return closed();
    // The outboxes only matter once connected; a stop request only until it is being served
    // (its descriptor stays readable).
    const int second = second_ ? mosquitto_socket(second_) : -1;
    pollfd fds[4] = {
        {sock, static_cast<short>(POLLIN | (mosquitto_want_write(c) ? POLLOUT : 0)), 0},
        {connected_ ? waker_.fd() : -1, POLLIN, 0},
        {stop_ ? -1 : stop_fd_, POLLIN, 0},
        {second, static_cast<short>(POLLIN | (second_ && mosquitto_want_write(second_) ? POLLOUT : 0)), 0}};
    if (poll(fds, 4, timeout_ms) < 0 && errno != EINTR)
        return false;
    if (mosquitto* other = second_) {
        // A refusal takes it out of second_ within the read; the object lives until the attempt ends.
        int rc2 = MOSQ_ERR_SUCCESS;
        if (fds[3].revents & (POLLIN | POLLERR | POLLHUP))
            rc2 = mosquitto_loop_read(other, 1);
        if (rc2 == MOSQ_ERR_SUCCESS && second_ && (fds[3].revents & POLLOUT))
            rc2 = mosquitto_loop_write(other, 1);
        if (rc2 == MOSQ_ERR_SUCCESS && second_)
            rc2 = mosquitto_loop_misc(other);
        if (second_ && (rc2 != MOSQ_ERR_SUCCESS || mosquitto_socket(other) < 0)) {
            // Its will is out ("offline"): the session starts again, and says "online" again.
            loop_rc_ = rc2 == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc2;
            loop_error_ = reason_of(loop_rc_); // the same broker: the same reason as the first's
            return false;
        }
    }
    if (fds[1].revents & POLLIN)
        waker_.taken(); // the flush after this step takes the work
    int rc = MOSQ_ERR_SUCCESS;
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
        rc = mosquitto_loop_read(c, 1);
    if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT))
        rc = mosquitto_loop_write(c, 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(c);
    if (rc != MOSQ_ERR_SUCCESS) {
        loop_rc_ = rc;
        loop_error_ = reason_of(rc);
        return false;
    }
    if (mosquitto_socket(c) < 0)
        return closed();
    // Publishing from inside libmosquitto's callbacks nests its locks the other way round than
    // its loop does: the callbacks only take note, the work is done here.
    after_callbacks(c);
    return true;
}

std::size_t MqttSession::latch_waiting() {
    std::size_t n = 0;
    for (SessionCard& card : cards_)
        n += card.outbox->latch_waiting();
    return n;
}

MqttSession::Outcome MqttSession::serve(mosquitto* c) {
    const auto connect_deadline = Clock::now() + kConnectTimeout;
    Clock::time_point drain_deadline{};
    bool draining = false;
    for (;;) {
        if (stop_ && !draining) {
            if (!connected_)
                return Outcome::kStopped;
            draining = true;
            drain_deadline = Clock::now() + kDrainTimeout;
        }
        if (draining) {
            if (!flush(c))
                return Outcome::kStopped;
            if (latch_waiting() == 0 || Clock::now() >= drain_deadline) {
                finish(c);
                return Outcome::kStopped;
            }
        }
        if (!pump(c, draining ? 100 : 1000))
            return draining ? Outcome::kStopped : Outcome::kLost;
        if (refused_code_ != 0)
            return Outcome::kLost;
        if (!connected_ && Clock::now() >= connect_deadline) {
            loop_error_ = "no answer within " + std::to_string(kConnectTimeout.count() / 1000) + " s";
            return Outcome::kLost;
        }
        if (connected_ && !draining && !flush(c))
            return Outcome::kLost;
    }
}

bool MqttSession::publish(mosquitto* c, int* mid, const std::string& topic, const std::string& payload,
                          int qos, bool retain) {
    const int rc = mosquitto_publish(c, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        loop_error_ = reason_of(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttSession::flush_card(mosquitto* c, SessionCard& card) {
    Outbox::Work& work = work_;
    card.outbox->take(work);
    const auto resolution = card.card->settings().resolution;
    for (const auto& [slot, payload] : work.retained) {
        if (!publish(c, nullptr, card.topics.retained[slot], payload, 1, true))
            return false;
    }
    for (const Position& p : work.positions) {
        positions_json(payload_, p.t, p.counts, resolution);
        if (!publish(c, nullptr, card.topics.positions, payload_, 0, false))
            return false;
    }
    for (const std::string& payload : work.errors) {
        if (!publish(c, nullptr, card.topics.error, payload, 1, false))
            return false;
    }
    for (const Response& r : work.responses) {
        if (!publish_response(c, r))
            return false;
    }
    // The card's firmware is its device's sw_version.
    for (const auto& [slot, payload] : work.retained) {
        if (slot != slot_of(Retained::kFirmware) || !settings_.discovery)
            continue;
        const std::string text = firmware_of(payload);
        if (text != card.discovery.firmware) {
            card.discovery.firmware = text;
            if (!publish_discovery(c, card))
                return false;
        }
    }
    if (work.dropped.count > 0) {
        log_.warn(card.topics.base + "latch: the queue was full: dropped " +
                  std::to_string(work.dropped.count) + " event(s), seq " +
                  std::to_string(work.dropped.first_seq) + " to " + std::to_string(work.dropped.last_seq));
        publish_error(c, card,
                      dropped_error_json(work.dropped.count, work.dropped.first_seq, work.dropped.last_seq));
    }
    while (const auto event = card.outbox->next_latch(kLatchWindow)) {
        int mid = 0;
        if (!publish(c, &mid, card.topics.latch, latch_json(*event, resolution), 1, false))
            return false;
        card.outbox->latch_sent(event->seq, mid);
    }
    return true;
}

bool MqttSession::publish_discovery(mosquitto* c, const SessionCard& card) {
    for (const auto& [topic, payload] :
         discovery_configs(*settings_.discovery, card.discovery, card.topics)) {
        configs_.insert(topic);
        if (!publish(c, nullptr, topic, payload, 1, true))
            return false;
    }
    return true;
}

bool MqttSession::flush(mosquitto* c) {
    // What one flush publishes (a poll round of every card) leaves in as few segments as fit.
    const Cork cork(c);
    if (discovery_due_) {
        discovery_due_ = false;
        if (settings_.bridge_state && !publish(c, nullptr, settings_.will_topic, "online", 1, true))
            return false;
        if (settings_.discovery) {
            // First the configs of today, then what is found under our nodes besides them is stale.
            std::vector<std::string> names;
            for (const SessionCard& card : cards_)
                names.push_back(card.discovery.name);
            sweep_topics_ = discovery_sweep_topics(*settings_.discovery, names);
            const auto bridge = bridge_config(*settings_.discovery);
            configs_ = {bridge.first};
            if (!publish(c, nullptr, bridge.first, bridge.second, 1, true))
                return false;
            for (SessionCard& card : cards_) {
                if (const auto firmware = card.outbox->retained(slot_of(Retained::kFirmware)))
                    card.discovery.firmware = firmware_of(*firmware);
                if (!publish_discovery(c, card))
                    return false;
            }
            const int options = protocol_ == MQTT_PROTOCOL_V5 ? MQTT_SUB_OPT_NO_LOCAL : 0;
            for (const std::string& topic : sweep_topics_)
                mosquitto_subscribe_v5(c, nullptr, topic.c_str(), 1, options, nullptr);
            sweeping_ = true;
            sweep_end_ = Clock::now() + kSweepTime;
        }
    }
    if (sweeping_ && Clock::now() >= sweep_end_)
        end_sweep(c);
    for (SessionCard& card : cards_) {
        if (!flush_card(c, card))
            return false;
    }
    return true;
}

void MqttSession::finish(mosquitto* c) {
    int mid = -1;
    bool ok = true;
    for (const SessionCard& card : cards_) {
        ok = ok && publish(c, &mid, card.topics.state, "offline", 1, true) &&
             publish(c, &mid, card.topics.availability, "offline", 1, true);
    }
    if (ok && settings_.bridge_state)
        ok = publish(c, &mid, settings_.will_topic, "offline", 1, true);
    if (ok) {
        // Messages are acknowledged in order: the last one's acknowledgement covers them all.
        offline_mid_ = mid;
        const auto end = Clock::now() + kOfflineTimeout;
        while (!offline_acknowledged_ && Clock::now() < end) {
            if (!pump(c, 100))
                return;
        }
    }
    mosquitto_disconnect(c);
    const auto end = Clock::now() + milliseconds(500);
    while (mosquitto_want_write(c) && Clock::now() < end) {
        if (!pump(c, 100))
            break;
    }
    log_.detail("disconnected from the broker");
}

void MqttSession::on_connect(mosquitto*, void* user, int rc, int, const mosquitto_property*) {
    auto* self = static_cast<MqttSession*>(user);
    if (rc != 0) {
        self->refused_code_ = rc;
        return;
    }
    self->main_connected_ = true;
    self->ready();
}

void MqttSession::on_second_connect(mosquitto*, void* user, int rc, int, const mosquitto_property*) {
    auto* self = static_cast<MqttSession*>(user);
    if (rc != 0) {
        // A broker that takes one connection per user, or whose access list names client ids: the
        // bridge goes on with the first connection's will alone.
        if (!self->second_refused_said_)
            self->log_.warn("the broker refused the connection " + self->settings_.client_id + "-will (" +
                            without_stop(mosquitto_reason_string(rc)) + "): " +
                            self->settings_.second_will_topic + " will not say offline when the bridge dies");
        self->second_refused_said_ = true;
        self->second_connected_ = false;
        // Destroyed when the attempt ends; not polled from now on.
        self->second_refused_ = self->second_;
        self->second_ = nullptr;
        self->ready();
        return;
    }
    self->second_connected_ = true;
    self->ready();
}

void MqttSession::ready() {
    if (connected_ || !main_connected_ || (second_ && !second_connected_))
        return;
    connected_ = true;
    connected_at_ = Clock::now();
    subscribe_due_ = settings_.allow_commands;
    discovery_due_ = true;
    log_.warn("connected to the broker at " + settings_.host + ":" + std::to_string(settings_.port));
    for (SessionCard& card : cards_)
        card.outbox->set_connected(true);
}

void MqttSession::on_disconnect(mosquitto*, void* user, int rc, const mosquitto_property*) {
    // The broker's own reason comes first; the closed socket then reports a lost connection.
    auto* self = static_cast<MqttSession*>(user);
    if (self->disconnect_code_ == 0)
        self->disconnect_code_ = rc;
}

void MqttSession::on_publish(mosquitto*, void* user, int mid, int, const mosquitto_property*) {
    auto* self = static_cast<MqttSession*>(user);
    if (mid == self->offline_mid_) {
        self->offline_acknowledged_ = true;
        return;
    }
    for (SessionCard& card : self->cards_) {
        if (card.outbox->latch_acknowledged(mid))
            return;
    }
}

void MqttSession::on_message(mosquitto*, void* user, const mosquitto_message* m,
                             const mosquitto_property* properties) {
    auto* self = static_cast<MqttSession*>(user);
    if (!m->topic)
        return;
    Incoming in;
    in.topic = m->topic;
    in.size = m->payloadlen > 0 ? static_cast<std::size_t>(m->payloadlen) : 0;
    in.retained = m->retain;
    const auto& discovery = self->settings_.discovery;
    if (discovery && in.topic.rfind(discovery->discovery_prefix + "/", 0) == 0) {
        // A config found by the sweep, judged after the loop step (ours are far below the bound).
        if (self->sweeping_ && in.retained && in.size > 0) {
            in.payload.assign(static_cast<const char*>(m->payload), std::min<std::size_t>(in.size, 65536));
            self->found_.push_back(std::move(in));
        }
        return;
    }
    if (!self->settings_.allow_commands)
        return;
    // A payload longer than any command is refused unread: only its start is kept.
    if (m->payload)
        in.payload.assign(static_cast<const char*>(m->payload),
                          std::min(in.size, kLongestCommandPayload + 1));
    char* response_topic = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &response_topic, false)) {
        in.reply.topic = response_topic;
        std::free(response_topic);
        void* data = nullptr;
        std::uint16_t length = 0;
        if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length, false)) {
            in.reply.correlation.assign(static_cast<const char*>(data), length);
            std::free(data);
        }
    }
    self->incoming_.push_back(std::move(in));
}

void MqttSession::after_callbacks(mosquitto* c) {
    if (subscribe_due_) {
        subscribe_due_ = false;
        // MQTT 5: "no local", so the bridge does not see its own clearing of a retained command,
        // and "retain as published", so a retained command published while connected shows as one.
        const int options =
            protocol_ == MQTT_PROTOCOL_V5 ? MQTT_SUB_OPT_NO_LOCAL | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0;
        for (const SessionCard& card : cards_)
            mosquitto_subscribe_v5(c, nullptr, card.topics.commands.c_str(), 1, options, nullptr);
    }
    std::vector<Incoming> found;
    found.swap(found_);
    for (const Incoming& in : found)
        sweep(c, in.topic, in.payload);
    std::vector<Incoming> commands;
    commands.swap(incoming_);
    for (const Incoming& in : commands)
        handle_command(c, in);
}

void MqttSession::sweep(mosquitto* c, const std::string& topic, const std::string& payload) {
    if (configs_.count(topic))
        return;
    log_.detail("clearing the stale discovery config " + topic);
    publish(c, nullptr, topic, std::string(), 1, true);
    // A card no longer served: its retained topics go too.
    const std::string base = config_card_base(*settings_.discovery, payload);
    if (base.empty())
        return;
    for (const SessionCard& card : cards_) {
        if (card.topics.base == base)
            return;
    }
    const std::string prefix = base.substr(0, base.size() - 1);
    const std::size_t slash = prefix.rfind('/');
    const Topics old(prefix.substr(0, slash), prefix.substr(slash + 1));
    for (const std::string& t : old.retained)
        publish(c, nullptr, t, std::string(), 1, true);
}

void MqttSession::end_sweep(mosquitto* c) {
    sweeping_ = false;
    for (const std::string& topic : sweep_topics_)
        mosquitto_unsubscribe_v5(c, nullptr, topic.c_str(), nullptr);
}

bool MqttSession::publish_response(mosquitto* c, const Response& r) {
    mosquitto_property* properties = nullptr;
    if (!r.correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, r.correlation.data(),
                                      static_cast<std::uint16_t>(r.correlation.size()));
    const int rc = mosquitto_publish_v5(c, nullptr, r.topic.c_str(), static_cast<int>(r.text.size()),
                                        r.text.data(), 1, false, properties);
    mosquitto_property_free_all(&properties);
    // A response topic the broker cannot take (a wildcard in it) is the requester's fault only.
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_OVERSIZE_PACKET)
        return true;
    if (rc != MOSQ_ERR_SUCCESS)
        loop_error_ = reason_of(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttSession::handle_command(mosquitto* c, const Incoming& m) {
    // A zero-length message deletes a retained one: it is no command.
    if (m.size == 0)
        return;
    for (const SessionCard& card : cards_) {
        const std::string name = card.topics.command_of(m.topic);
        if (name.empty())
            continue;
        std::string reason;
        if (m.retained) {
            // A retained command would run again at every connection: refused once, and cleared.
            reason = "retained commands are not carried out; the retained message was cleared";
            publish(c, nullptr, m.topic, std::string(), 1, true);
        } else {
            const ParsedCommand parsed = parse_command(name, m.payload);
            reason =
                parsed.ok ? card.card->submit(parsed.command, m.topic, m.payload, m.reply) : parsed.reason;
        }
        if (reason.empty()) {
            log_.detail("command " + m.topic + " queued");
            return;
        }
        log_.detail("command " + m.topic + " refused: " + reason);
        publish_error(c, card, command_error_json(m.topic, m.payload, reason));
        if (!m.reply.topic.empty())
            publish_response(c, Response{m.reply.topic, m.reply.correlation, reason});
        return;
    }
}

void MqttSession::publish_error(mosquitto* c, const SessionCard& card, const std::string& payload) {
    mosquitto_publish(c, nullptr, card.topics.error.c_str(), static_cast<int>(payload.size()), payload.data(),
                      1, false);
}

} // namespace sarnel_mqtt
