// sarnel-mqtt: puts one acquisition card on an MQTT broker.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <mosquitto.h>
#include <pthread.h>
#include <unistd.h>

#include "card.h"
#include "log.h"
#include "mqtt_session.h"
#include "options.h"
#include "outbox.h"
#include "password_file.h"
#include "poller.h"
#include "topics.h"

using namespace sarnel_mqtt;

namespace {

int fail(int code, const std::string& reason) {
    std::fprintf(stderr, "sarnel-mqtt: %s\n", reason.c_str());
    return code;
}

int run(const Options& o) {
    SessionSettings settings;
    settings.host = o.broker_host;
    settings.port = o.broker_port;
    settings.client_id = "sarnel-mqtt-" + o.name;
    settings.username = o.username;
    settings.tls_ca = o.tls_ca;
    settings.allow_commands = o.allow_commands;
    if (!o.password_file.empty()) {
        std::string error;
        if (!read_password_file(o.password_file, settings.password, error))
            return fail(2, error);
    }
    if (!o.tls_ca.empty() && access(o.tls_ca.c_str(), R_OK) != 0)
        return fail(2, "cannot read the CA file " + o.tls_ca);

    // The signals that stop the bridge are taken by this thread alone, with sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<Card> card = o.udp.empty() ? make_rs485_card(o.rs485, o.baud) : make_udp_card(o.udp);
    std::string error;
    if (!card->open(error))
        return fail(1, error);

    Log log(o.verbose);
    mosquitto_lib_init();
    int code = 0;
    try {
        Outbox outbox;
        MqttSession session(settings, Topics(o.prefix, o.name), outbox, *card, log);
        Poller poller(*card, outbox, o.rate, log);
        session.start();
        poller.start();
        log.detail("bridging the card on " + std::string(card->link_name()) + " " +
                   (o.udp.empty() ? o.rs485 : o.udp) + " as " + o.prefix + "/" + o.name);
        int signal = 0;
        sigwait(&stop_signals, &signal);
        log.detail(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        poller.stop();
        session.stop();
    } catch (const std::exception& e) {
        code = fail(1, e.what());
    }
    card->close();
    mosquitto_lib_cleanup();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    const ParseOutcome parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.options)
        return parsed.exit_code;
    return run(*parsed.options);
}
