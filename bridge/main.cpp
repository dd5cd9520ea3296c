// sarnel-mqtt: puts acquisition cards on an MQTT broker.
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <mosquitto.h>
#include <poll.h>
#include <unistd.h>

#include "bridge_card.h"
#include "capture_file.h"
#include "card_group.h"
#include "discovery.h"
#include "exit_status.h"
#include "ha_remove.h"
#include "log.h"
#include "mqtt_session.h"
#include "options.h"
#include "outbox.h"
#include "password_file.h"
#include "stop_signals.h"
#include "tls_check.h"
#include "topics.h"
#include "waker.h"

using namespace sarnel_mqtt;

namespace {

using sarnel_common::kExitFailed;
using sarnel_common::kExitOk;
using sarnel_common::kExitUsage;

// The default branch stands for SIGTERM: of the signals that stop the bridge, only SIGINT and
// SIGHUP need a case of their own.
const char* signal_name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGTERM";
    }
}

// Every message, a refusal too, goes through the log: a refusal before anything is held ends the
// program with the layer's fail(), one after it is a Failure thrown to main().
int run(const Options& o, Log& log) {
    using sarnel_common::fail;
    SessionSettings settings;
    settings.host = o.broker_host;
    settings.port = o.broker_port;
    settings.client_id = "sarnel-mqtt-" + o.id;
    settings.username = o.username;
    settings.tls_ca = o.tls_ca;
    settings.allow_commands = o.allow_commands;
    // With two or more cards the last will goes to one topic for the whole bridge, since a
    // connection carries a single will. With exactly one card there is no bridge topic: the will
    // is that card's own state topic, and its availability topic is left to a second connection.
    settings.bridge_state = o.cards.size() > 1;
    settings.will_topic =
        settings.bridge_state ? bridge_state_topic(o.prefix, o.id) : Topics(o.prefix, o.cards[0].name).state;
    // With one card, its state is the last will; its availability is the second connection's.
    if (!settings.bridge_state)
        settings.second_will_topic = Topics(o.prefix, o.cards[0].name).availability;
    // The password and the CA file are checked before any card is opened, so a bad file ends the
    // program with the usage status and nothing to undo.
    if (!o.password_file.empty()) {
        std::string error;
        if (!read_password_file(o.password_file, settings.password, error))
            fail(log, kExitUsage, error);
    }
    if (!o.tls_ca.empty()) {
        std::string error;
        if (!check_ca_file(o.tls_ca, error))
            fail(log, kExitUsage, error);
    }

    // SIGINT, SIGTERM and SIGHUP (the bridge has nothing to reload) stop it cleanly; SIGPIPE never.
    const sarnel_common::StopSignals stop;

    if (o.discovery_prefix) {
        DiscoverySettings& d = settings.discovery.emplace();
        d.discovery_prefix = *o.discovery_prefix;
        d.topic_prefix = o.prefix;
        d.bridge_id = o.id;
        // This is the will topic chosen above, so despite the field's name it is the card's own
        // state topic when the bridge has a single card.
        d.bridge_state = settings.will_topic;
        d.allow_commands = o.allow_commands && !o.shared; // shared: nothing of it takes a command
        d.legacy_ids = o.legacy_ids;
        d.manufacturer = o.manufacturer;
        d.model = o.model;
        d.configuration_url = o.configuration_url;
        d.version = SARNEL_VERSION;
        std::vector<DiscoveryCard> cards;
        for (const sarnel_common::CardChoice& card : o.cards)
            cards.push_back(
                DiscoveryCard{card.name, o.resolution_of(card.name), card.link != SARNEL_LINK_RS485, ""});
        // Checked for all cards together and before anything is published or opened; a non-empty
        // text names the collision and ends the start.
        const std::string collision = discovery_collision(d, cards);
        if (!collision.empty())
            fail(log, kExitUsage, collision);
    }
    // Removal needs the discovery settings filled in above, which it dereferences. Without named
    // cards it covers every configured card and also the bridge's own config and state; with
    // names, only those cards. No card is opened on this path.
    if (o.remove) {
        std::vector<std::string> names = o.remove_cards;
        if (names.empty()) {
            for (const sarnel_common::CardChoice& card : o.cards)
                names.push_back(card.name);
        }
        mosquitto_lib_init();
        const int code = remove_discovery(settings, *settings.discovery, names, o.remove_cards.empty(), log);
        mosquitto_lib_cleanup();
        return code;
    }

    // Declared before the cards because they keep a pointer to it: locals are destroyed in reverse
    // order, so it also outlives them when an exception leaves this function early.
    sarnel_common::CaptureFile capture;
    if (!o.trace.empty()) {
        std::string error;
        if (!capture.open(o.trace, o.trace_max_bytes, error))
            fail(log, kExitFailed, "cannot write the capture " + o.trace + ": " + error);
        capture.set_log(&log); // a capture deleted under the bridge is said at once
    }

    // The outboxes refer to the waker and the cards to their outboxes, so this order of
    // declaration has to stay.
    Waker waker;
    std::vector<std::unique_ptr<Outbox>> outboxes;
    std::vector<std::unique_ptr<BridgeCard>> bridge_cards;
    sarnel_common::KeeperSettings keeper;
    keeper.wait = sarnel_common::ReplyWait{o.reply_timeout_ms, o.retries};
    keeper.lost_after = o.lost_after;
    keeper.writes = true;
    keeper.probe_events = true;
    keeper.shared = o.shared;
    // A poll is one sample: the link's highest sample rate caps it, said once per link.
    std::map<int, double> rates;
    for (const int link : {SARNEL_LINK_UDP, SARNEL_LINK_RS485}) {
        std::vector<const sarnel_common::CardChoice*> choices;
        for (const sarnel_common::CardChoice& card : o.cards) {
            if (card.link == link)
                choices.push_back(&card);
        }
        // A link without cards gets no entry in the rates, and so no groups or threads further
        // down.
        if (choices.empty())
            continue;
        rates[link] = sarnel_common::cap_rate(o.rate, choices, log, o.rate_option);
    }
    // Per link a steady group for the cards that answer and a recovery group for the others.
    std::map<int, std::pair<std::unique_ptr<CardGroup>, std::unique_ptr<CardGroup>>> groups;
    for (const auto& [link, rate] : rates) {
        // Both groups must exist before they are linked, as each keeps the other as the place to
        // hand its cards to. They live on the heap, so their addresses hold while the map grows.
        auto& [steady, recovery] = groups[link];
        steady = std::make_unique<CardGroup>(CardGroup::Kind::kSteady, rate, log);
        recovery = std::make_unique<CardGroup>(CardGroup::Kind::kRecovery, rate, log);
        steady->hand_over_to(*recovery);
        recovery->hand_over_to(*steady);
    }
    for (const sarnel_common::CardChoice& card : o.cards) {
        CardSettings s;
        s.choice = card;
        s.keeper = keeper;
        s.rate = rates[card.link];
        s.resolution = o.resolution_of(card.name);
        s.confirm = o.confirm;
        s.ha_rate = o.discovery_prefix ? o.ha_rate : 0;
        // One outbox and one card are added per configured card, in the same order: the loops
        // below rely on index i meaning the same card in all three lists.
        outboxes.push_back(std::make_unique<Outbox>(waker));
        // Another program holding the card, or a device that is no serial port, ends the start.
        bridge_cards.push_back(
            std::make_unique<BridgeCard>(s, *outboxes.back(), log, o.trace.empty() ? nullptr : &capture));
        // The first open only decides which group starts with the card: one that does not answer
        // goes to the recovery group and does not stop the others.
        const int opened = bridge_cards.back()->open_first();
        auto& [steady, recovery] = groups[card.link];
        (opened == SARNEL_OK ? steady : recovery)->adopt(*bridge_cards.back());
    }

    mosquitto_lib_init();
    int code = kExitOk;
    try {
        std::vector<SessionCard> cards;
        for (std::size_t i = 0; i < o.cards.size(); ++i) {
            const BridgeCard& b = *bridge_cards[i];
            cards.push_back(SessionCard{
                Topics(o.prefix, o.cards[i].name), outboxes[i].get(), bridge_cards[i].get(),
                DiscoveryCard{o.cards[i].name, b.settings().resolution, b.link() != SARNEL_LINK_RS485, ""}});
        }
        // The session lives inside the try block, so its thread is joined before the outboxes and
        // cards it points to are destroyed, also when something throws.
        MqttSession session(settings, std::move(cards), waker, log);
        session.start();
        for (auto& [link, pair] : groups) {
            pair.first->start();
            pair.second->start();
        }
        log.detail("bridging " + std::to_string(o.cards.size()) + " card(s) as " + settings.client_id);
        pollfd stopped{sarnel_common::StopSignals::fd(), POLLIN, 0};
        // poll() can return early, for instance when a signal interrupts it, so the request itself
        // is tested again after each wake-up.
        while (!sarnel_common::StopSignals::requested())
            poll(&stopped, 1, -1);
        log.detail(std::string("stopping on ") + signal_name(sarnel_common::StopSignals::signal()));
        // The card threads stop first, so nothing new is queued while the session drains the
        // waiting probe events and then publishes "offline". The other way round, late events
        // would stay behind.
        for (auto& [link, pair] : groups) {
            pair.first->stop();
            pair.second->stop();
        }
        session.stop();
    } catch (const std::exception& e) {
        log.warn(e.what());
        code = kExitFailed;
    }
    // Events still queued after the drain are lost with the process, so even an orderly stop then
    // exits as failed. Three events numbered 41 to 43 are reported as "3 probe event(s) not
    // delivered (seq 41-43)".
    for (std::size_t i = 0; i < o.cards.size(); ++i) {
        const LatchQueue::Dropped left = outboxes[i]->latch_left();
        if (left.count == 0)
            continue;
        log.warn("card " + o.cards[i].name + ": " + std::to_string(left.count) +
                 " probe event(s) not delivered (seq " + std::to_string(left.first_seq) + "-" +
                 std::to_string(left.last_seq) + ")");
        code = kExitFailed;
    }
    // The groups go before the cards they adopted, and the cards before the capture they write to;
    // only then is its error read, so it covers the whole run.
    groups.clear();
    bridge_cards.clear();
    capture.close();
    if (!capture.error().empty()) {
        log.warn("the capture " + o.trace + " is incomplete: " + capture.error());
        code = kExitFailed;
    }
    mosquitto_lib_cleanup();
    return code;
}

std::string host_name() {
    char name[256] = {};
    // The last byte is held back and stays zero, so a name cut at 255 characters is still
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

} // namespace

int main(int argc, char** argv) {
    const ParseOutcome parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc), host_name());
    Log log(kProgram, parsed.options && parsed.options->verbose);
    if (!parsed.usage.empty())
        return sarnel_common::usage_hint(log, parsed.usage);
    // No usage error and no options means the text asked for goes to standard output, and the exit
    // status is success.
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout); // --help, --version
        return kExitOk;
    }
    try {
        return run(*parsed.options, log);
    } catch (const sarnel_common::Failure& e) {
        // A Failure with an empty text sets only the exit status and logs no line.
        if (*e.what())
            log.warn(e.what());
        return e.status;
    }
}
