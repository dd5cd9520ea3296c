// The daemon's settings: command line and config file, checked, with the exit code for a refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarnel_mqtt {

struct Options {
    std::string name;
    std::string udp;   // card address, dotted IPv4; empty when the card is on RS485
    std::string rs485; // serial device; empty when the card is on UDP
    std::uint32_t baud = 115200;
    std::string broker_host = "localhost";
    int broker_port = 1883; // 8883 by default with TLS
    int rate = 50;          // polls (and positions messages) per second
    std::string prefix = "sarnel";
    bool allow_commands = false;
    std::string username;
    std::string password_file;
    std::string tls_ca;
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

ParseOutcome parse_options(const std::vector<std::string>& args); // args without the program name

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; the port stays as given when none is named.
bool parse_broker(const std::string& text, std::string& host, int& port);

// A topic level (the card's name): not empty, no '/', '+', '#' or control characters.
bool valid_topic_level(const std::string& text);
// A topic prefix: one or more valid levels joined by '/'.
bool valid_topic_prefix(const std::string& text);

} // namespace sarnel_mqtt
