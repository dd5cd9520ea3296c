// The daemon's settings: command line and config file, checked, with the exit code for a refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarnel_mqtt {

// One card: its name (the topic level under the prefix) and its uri for the card API.
struct CardSpec {
    std::string name;
    std::string uri;               // "udp:ADDRESS[:PORT]" or "rs485:DEVICE[@BAUD]"
    std::optional<int> resolution; // one count in 0.0001 mm; empty: the bridge's --resolution
};

struct Options {
    std::vector<CardSpec> cards; // at least one, names unique
    std::string id;              // the bridge's: client id sarnel-mqtt-ID
    int reply_timeout_ms = 0;    // 0: the link's default
    int retries = 0;
    int lost_after = 3;            // failed polls in a row
    bool shared = false;           // --shared: only reads the cards
    std::optional<int> resolution; // one count in 0.0001 mm: 50, 20, 10, 5 or 1
    std::string broker_host = "localhost";
    int broker_port = 1883; // 8883 by default with TLS
    int rate = 50;          // polls (and positions messages) per second and card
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

// What parsing decided: options to run with, or text to print and the exit code (0 for --help
// and --version, 2 for a usage error).
struct ParseOutcome {
    std::optional<Options> options;
    int exit_code = 0;
    std::string out; // for standard output
    std::string err; // for standard error: "sarnel-mqtt: REASON" and a hint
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
