// The MQTT thread: one broker connection at a time, back-off between attempts, publishing what
// the outbox holds, and the commands on PREFIX/NAME/set/ when they are allowed. Every
// libmosquitto call happens on this thread; the poll thread only fills the outbox.
#include "mqtt_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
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
constexpr milliseconds kConnectTimeout{10000}; // for the broker's answer to a connection
constexpr milliseconds kDrainTimeout{2000};    // at a stop, for the latch events still waiting
constexpr milliseconds kOfflineTimeout{1000};  // at a stop, for the broker to take "offline"
constexpr std::size_t kLatchWindow = 20;       // latch events sent and not yet acknowledged
constexpr milliseconds kSteadyConnection{5000};

std::string reason_of(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}

} // namespace

MqttSession::MqttSession(SessionSettings settings, Topics topics, Outbox& outbox, Card& card, Log& log)
    : settings_(std::move(settings)), topics_(std::move(topics)), outbox_(outbox), card_(card), log_(log) {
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

mosquitto* MqttSession::make_client(std::string& error) {
    mosquitto* c = mosquitto_new(settings_.client_id.c_str(), true, this);
    if (!c) {
        error = "cannot create an MQTT client: " + std::string(std::strerror(errno));
        return nullptr;
    }
    mosquitto_int_option(c, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(c, &MqttSession::on_connect);
    mosquitto_publish_callback_set(c, &MqttSession::on_publish);
    mosquitto_message_callback_set(c, &MqttSession::on_message);
    int rc = mosquitto_will_set(c, topics_.state.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.username.empty())
        rc = mosquitto_username_pw_set(c, settings_.username.c_str(),
                                       settings_.password.empty() ? nullptr : settings_.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !settings_.tls_ca.empty())
        rc = mosquitto_tls_set(c, settings_.tls_ca.c_str(), nullptr, nullptr, nullptr, nullptr);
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
        Outcome outcome = Outcome::lost;
        bool was_connected = false;
        if (mosquitto* c = make_client(failure)) {
            connected_ = false;
            refused_code_ = 0;
            offline_mid_ = -1;
            offline_acknowledged_ = false;
            subscribe_due_ = false;
            incoming_.clear();
            loop_error_ = "no answer";
            const int rc =
                mosquitto_connect_async(c, settings_.host.c_str(), settings_.port, kKeepAliveSeconds);
            if (rc != MOSQ_ERR_SUCCESS) {
                failure = "cannot reach the broker at " + where + ": " + reason_of(rc);
            } else {
                outcome = serve(c);
                was_connected = connected_;
                if (refused_code_ != 0)
                    failure = "the broker at " + where +
                              " refused the connection: " + mosquitto_connack_string(refused_code_);
                else if (outcome == Outcome::lost && !was_connected)
                    failure = "cannot reach the broker at " + where + ": " + loop_error_;
                else if (outcome == Outcome::lost)
                    failure = "lost the connection to the broker at " + where + ": " + loop_error_;
            }
            outbox_.set_connected(false);
            connected_ = false;
            mosquitto_destroy(c);
        }
        if (outcome == Outcome::stopped)
            break;
        // A connection that held starts the back-off afresh; one cut short at once (another
        // client under the same id, a broker that drops us) does not.
        if (was_connected && Clock::now() - connected_at_ >= kSteadyConnection)
            back_off = kFirstBackOffMs;
        // The same failure over and over is said once (every time with --verbose).
        if (failure != last_failure_)
            log_.warn(failure + "; trying again");
        else
            log_.detail(failure + "; trying again in " + std::to_string(back_off) + " ms");
        last_failure_ = was_connected ? std::string() : failure;
        if (wait_stop(back_off))
            break;
        back_off = std::min(back_off * 2, kLongestBackOffMs);
    }
}

bool MqttSession::pump(mosquitto* c, int timeout_ms) {
    const int sock = mosquitto_socket(c);
    if (sock < 0)
        return false;
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = pollfd{sock, static_cast<short>(POLLIN | (mosquitto_want_write(c) ? POLLOUT : 0)), 0};
    // The outbox only matters once connected; a stop request only until it is being served
    // (its descriptor stays readable).
    if (connected_)
        fds[n++] = pollfd{outbox_.wake_fd(), POLLIN, 0};
    const bool watch_stop = !stop_;
    if (watch_stop)
        fds[n++] = pollfd{stop_fd_, POLLIN, 0};
    if (poll(fds, n, timeout_ms) < 0 && errno != EINTR)
        return false;
    int rc = MOSQ_ERR_SUCCESS;
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
        rc = mosquitto_loop_read(c, 1);
    if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT))
        rc = mosquitto_loop_write(c, 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(c);
    if (rc != MOSQ_ERR_SUCCESS) {
        loop_error_ = reason_of(rc);
        return false;
    }
    // Publishing from inside libmosquitto's callbacks nests its locks the other way round than
    // its loop does: the callbacks only take note, the work is done here.
    after_callbacks(c);
    return true;
}

MqttSession::Outcome MqttSession::serve(mosquitto* c) {
    const auto connect_deadline = Clock::now() + kConnectTimeout;
    Clock::time_point drain_deadline{};
    bool draining = false;
    for (;;) {
        if (stop_ && !draining) {
            if (!connected_)
                return Outcome::stopped;
            draining = true;
            drain_deadline = Clock::now() + kDrainTimeout;
        }
        if (draining) {
            if (!flush(c))
                return Outcome::stopped;
            if (outbox_.latch_waiting() == 0 || Clock::now() >= drain_deadline) {
                finish(c);
                return Outcome::stopped;
            }
        }
        if (!pump(c, draining ? 100 : 1000))
            return draining ? Outcome::stopped : Outcome::lost;
        if (refused_code_ != 0)
            return Outcome::lost;
        if (!connected_ && Clock::now() >= connect_deadline) {
            loop_error_ = "no answer within " + std::to_string(kConnectTimeout.count() / 1000) + " s";
            return Outcome::lost;
        }
        if (connected_ && !draining && !flush(c))
            return Outcome::lost;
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

bool MqttSession::flush(mosquitto* c) {
    Outbox::Work work = outbox_.take();
    for (const auto& [which, payload] : work.retained) {
        const std::string* topic = nullptr;
        switch (which) {
        case Retained::state:
            topic = &topics_.state;
            break;
        case Retained::firmware:
            topic = &topics_.firmware;
            break;
        case Retained::status:
            topic = &topics_.status;
            break;
        case Retained::inputs:
            topic = &topics_.inputs;
            break;
        case Retained::outputs:
            topic = &topics_.outputs;
            break;
        }
        if (!publish(c, nullptr, *topic, payload, 1, true))
            return false;
    }
    for (const std::string& payload : work.positions) {
        if (!publish(c, nullptr, topics_.positions, payload, 0, false))
            return false;
    }
    if (work.dropped.count > 0) {
        log_.warn("the latch queue was full: dropped " + std::to_string(work.dropped.count) +
                  " event(s), seq " + std::to_string(work.dropped.first_seq) + " to " +
                  std::to_string(work.dropped.last_seq));
        publish_error(c,
                      dropped_error_json(work.dropped.count, work.dropped.first_seq, work.dropped.last_seq));
    }
    while (const auto event = outbox_.next_latch(kLatchWindow)) {
        const std::string payload = latch_json(*event);
        int mid = 0;
        if (!publish(c, &mid, topics_.latch, payload, 1, false))
            return false;
        outbox_.latch_sent(event->seq, mid);
    }
    return true;
}

void MqttSession::finish(mosquitto* c) {
    int mid = 0;
    if (mosquitto_publish(c, &mid, topics_.state.c_str(), 7, "offline", 1, true) == MOSQ_ERR_SUCCESS) {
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

void MqttSession::on_connect(mosquitto*, void* self_, int rc) {
    auto* self = static_cast<MqttSession*>(self_);
    if (rc != 0) {
        self->refused_code_ = rc;
        return;
    }
    self->connected_ = true;
    self->connected_at_ = Clock::now();
    self->subscribe_due_ = self->settings_.allow_commands;
    self->log_.warn("connected to the broker at " + self->settings_.host + ":" +
                    std::to_string(self->settings_.port));
    self->outbox_.set_connected(true);
}

void MqttSession::on_publish(mosquitto*, void* self_, int mid) {
    auto* self = static_cast<MqttSession*>(self_);
    if (mid == self->offline_mid_)
        self->offline_acknowledged_ = true;
    else
        self->outbox_.latch_acknowledged(mid);
}

void MqttSession::on_message(mosquitto*, void* self_, const mosquitto_message* m) {
    auto* self = static_cast<MqttSession*>(self_);
    if (!self->settings_.allow_commands || !m->topic)
        return;
    Incoming in;
    in.topic = m->topic;
    if (m->payload)
        in.payload.assign(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    in.retained = m->retain;
    self->incoming_.push_back(std::move(in));
}

void MqttSession::after_callbacks(mosquitto* c) {
    if (subscribe_due_) {
        subscribe_due_ = false;
        mosquitto_subscribe(c, nullptr, topics_.commands.c_str(), 1);
    }
    std::vector<Incoming> commands;
    commands.swap(incoming_);
    for (const Incoming& in : commands)
        handle_command(c, in);
}

void MqttSession::handle_command(mosquitto* c, const Incoming& m) {
    const std::string& topic = m.topic;
    const std::string& payload = m.payload;
    std::string reason;
    if (m.retained) {
        // A retained command would run again at every connection.
        reason = "retained commands are not carried out";
    } else {
        const ParsedCommand parsed = parse_command(topics_.command_of(topic), payload);
        reason = parsed.ok ? card_.run(parsed.command) : parsed.reason;
    }
    if (reason.empty()) {
        log_.detail("command " + topic + " carried out");
        return;
    }
    log_.detail("command " + topic + " refused: " + reason);
    publish_error(c, command_error_json(topic, payload, reason));
}

void MqttSession::publish_error(mosquitto* c, const std::string& payload) {
    mosquitto_publish(c, nullptr, topics_.error.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                      false);
}

} // namespace sarnel_mqtt
