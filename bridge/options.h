// The daemon's settings: command line and config file, checked, with the exit code for a refusal.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card_choice.h"

namespace sarnel_mqtt {

struct Options {
    // At least one, names unique: each name is a topic level under the prefix. With
    // --homeassistant-remove and bare names, cards without a uri (link 0).
    std::vector<sarnel_common::CardChoice> cards;
    // A [card NAME] section's resolution, by card name; a card without one has --resolution.
    std::map<std::string, int> card_resolutions;
    std::string id;           // the bridge's: client id sarnel-mqtt-ID
    int reply_timeout_ms = 0; // 0: the link's default
    int retries = 0;
    int lost_after = 3;            // failed polls in a row
    bool shared = false;           // --shared: only reads the cards
    std::optional<int> resolution; // one count in 0.0001 mm: 50, 20, 10, 5 or 1
    // The resolution of the card named `name`: its section's, else --resolution.
    std::optional<int> resolution_of(const std::string& name) const {
        const auto found = card_resolutions.find(name);
        return found != card_resolutions.end() ? std::optional<int>(found->second) : resolution;
    }
    std::string broker_host = "localhost";
    int broker_port = 1883;  // 8883 by default with TLS
    int rate = 50;           // polls (and positions messages) per second and card
    std::string rate_option; // "--rate" when given (the cap's warning names it), else ""
    std::string prefix = "sarnel";
    bool allow_commands = false;
    bool confirm = true; // output and light commands read the card back
    std::string username;
    std::string password_file;
    std::string tls_ca;
    std::optional<std::string> discovery_prefix; // Home Assistant discovery under this prefix
    bool legacy_ids = false;                     // object_id for releases before 2025.10
    double ha_rate = 2;                          // Home Assistant's state messages per second
    std::string manufacturer = "Sarnel";
    std::string model = "three-axis acquisition card";
    std::string configuration_url; // empty: none
    // --homeassistant-remove: clear the discovery configs and retained states and exit; of these
    // cards only (--card NAME), else of every card and the bridge.
    bool remove = false;
    std::vector<std::string> remove_cards;
    std::string trace;                 // capture file, empty: none
    std::uint64_t trace_max_bytes = 0; // 0: unbounded
    bool verbose = false;
};

// What parsing decided: options to run with, text for standard output (--help, --version), or a
// usage error.
struct ParseOutcome {
    std::optional<Options> options;
    std::string out;   // for standard output
    std::string usage; // what is wrong with the command line or the config file; empty: nothing
};

// args without the program name; `host_name` is the default id of a bridge of several cards.
ParseOutcome parse_options(const std::vector<std::string>& args, const std::string& host_name = "localhost");

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; the port stays as given when none is named.
bool parse_broker(const std::string& text, std::string& host, int& port);

// A topic level (the card's name): not empty, no '/', '+', '#' or control characters.
bool valid_topic_level(const std::string& text);
// A topic prefix: one or more valid levels joined by '/', not starting with '$' (the broker's own).
bool valid_topic_prefix(const std::string& text);

// The bridge's own topic level beside the cards (PREFIX/_bridge/ID/state): no card may take it.
constexpr const char* kBridgeLevel = "_bridge";

} // namespace sarnel_mqtt
