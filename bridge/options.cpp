// Command-line and config-file parsing with CLI11: long options, `key = value` files, checks.
#include "options.h"

#include <cerrno>
#include <cstdlib>

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <mosquitto.h>

#include "sarnel.h"

namespace sarnel_mqtt {

namespace {

const char* const kHint = "Try 'sarnel-mqtt --help' for more information.\n";

bool parse_port(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int v = std::atoi(text.c_str());
    if (v < 1 || v > 65535)
        return false;
    port = v;
    return true;
}

std::string check_name(const std::string& v) {
    return valid_topic_level(v) ? ""
                                : "'" + v + "' is not a name without '/', '+', '#' or control characters";
}

std::string check_prefix(const std::string& v) {
    return valid_topic_prefix(v)
               ? ""
               : "'" + v + "' is not topic levels joined by '/' (no '+', '#' or empty levels)";
}

std::string check_udp(const std::string& v) {
    in_addr a{};
    return inet_pton(AF_INET, v.c_str(), &a) == 1
               ? ""
               : "'" + v + "' is not an IPv4 address in dotted-decimal form";
}

std::string check_broker(const std::string& v) {
    std::string host;
    int port = 0;
    return parse_broker(v, host, port)
               ? ""
               : "'" + v + "' is not HOST or HOST:PORT (port 1 to 65535, IPv6 in brackets)";
}

std::string check_not_empty(const std::string& v) {
    return v.empty() ? "must not be empty" : "";
}

// A whole number from `low` to `high`, written in decimal.
CLI::Validator whole_number(long low, long high) {
    return CLI::Validator(
        [low, high](std::string& v) -> std::string {
            errno = 0;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || errno || n < low || n > high)
                return "'" + v + "' is not a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high);
            return "";
        },
        "");
}

CLI::Validator check(std::string (*f)(const std::string&)) {
    return CLI::Validator([f](std::string& v) { return f(v); }, "");
}

} // namespace

bool valid_topic_level(const std::string& text) {
    if (text.empty() ||
        mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS)
        return false;
    for (const unsigned char c : text) {
        if (c == '/' || c == '+' || c == '#' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool valid_topic_prefix(const std::string& text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        if (!valid_topic_level(text.substr(start, slash - start)))
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool parse_broker(const std::string& text, std::string& host, int& port) {
    std::string h;
    std::string p;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        h = text.substr(1, close - 1);
        in6_addr a{};
        if (inet_pton(AF_INET6, h.c_str(), &a) != 1)
            return false;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return false;
            p = text.substr(close + 2);
            if (p.empty())
                return false;
        }
    } else {
        const std::size_t colon = text.find(':');
        h = text.substr(0, colon);
        if (colon != std::string::npos) {
            p = text.substr(colon + 1);
            if (p.empty())
                return false;
        }
    }
    if (h.empty())
        return false;
    for (const unsigned char c : h) {
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '[' || c == ']' || (c == ':' && text[0] != '['))
            return false;
    }
    int n = port;
    if (!p.empty() && !parse_port(p, n))
        return false;
    host = h;
    port = n;
    return true;
}

ParseOutcome parse_options(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    Options o;
    std::string broker;
    std::string config;

    CLI::App app{"Puts one acquisition card on an MQTT broker: positions, status, inputs, outputs, probe "
                 "events and firmware under PREFIX/NAME/, and, with --allow-commands, takes commands on "
                 "PREFIX/NAME/set/.",
                 "sarnel-mqtt"};
    app.set_version_flag("--version", std::string("sarnel-mqtt ") + SARNEL_VERSION,
                         "Show the version and exit");
    app.set_help_flag("-h,--help", "Show this text and exit");
    app.set_config("--config", "", "Read settings from FILE: `key = value` lines with the long option names")
        ->type_name("FILE");
    app.allow_config_extras(CLI::config_extras_mode::error);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); // GNU: the last one counts
    app.get_formatter()->column_width(30);

    app.add_option("--name", o.name, "The card's name: the topic level under PREFIX (required)")
        ->type_name("NAME")
        ->required()
        ->check(check(check_name));
    auto* udp = app.add_option("--udp", o.udp, "The card's IPv4 address (Ethernet link)")
                    ->type_name("ADDRESS")
                    ->check(check(check_udp));
    auto* rs485 = app.add_option("--rs485", o.rs485, "The serial device of the card's RS485 line")
                      ->type_name("DEVICE")
                      ->check(check(check_not_empty));
    udp->excludes(rs485);
    app.add_option("--baud", o.baud, "RS485 line rate in bits per second (default 115200)")
        ->type_name("N")
        ->check(whole_number(50, 4000000));
    app.add_option("--broker", broker, "The broker (default localhost:1883, or port 8883 with --tls-ca)")
        ->type_name("HOST[:PORT]")
        ->check(check(check_broker));
    app.add_option("--rate", o.rate, "Polls and positions messages per second, 1 to 1000 (default 50)")
        ->type_name("HZ")
        ->check(whole_number(1, 1000));
    app.add_option("--prefix", o.prefix, "The first topic levels (default sarnel)")
        ->type_name("TOPIC")
        ->check(check(check_prefix));
    app.add_flag("--allow-commands", o.allow_commands, "Take commands on PREFIX/NAME/set/...");
    app.add_option("--username", o.username, "User name at the broker")
        ->type_name("U")
        ->check(check(check_not_empty));
    auto* password = app.add_option("--password-file", o.password_file,
                                    "Read the password from FILE (not readable by others; needs --username)")
                         ->type_name("F")
                         ->check(check(check_not_empty));
    app.add_option("--tls-ca", o.tls_ca,
                   "Connect with TLS, checking the broker against the CA certificates in FILE")
        ->type_name("FILE")
        ->check(check(check_not_empty));
    app.add_flag("-v,--verbose", o.verbose, "Log every connection step and command on standard error");
    app.footer("Exit status: 0 stopped by SIGTERM or SIGINT, 1 failure at run time, 2 usage error.");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        if (udp->count() == 0 && rs485->count() == 0)
            throw CLI::ValidationError("one of --udp ADDRESS or --rs485 DEVICE is required");
        if (password->count() > 0 && o.username.empty())
            throw CLI::ValidationError("--password-file needs --username");
    } catch (const CLI::CallForHelp&) {
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion& e) {
        outcome.out = std::string(e.what()) + "\n";
        return outcome;
    } catch (const CLI::Error& e) {
        outcome.exit_code = 2;
        outcome.err = std::string("sarnel-mqtt: ") + e.what() + "\n" + kHint;
        return outcome;
    }
    if (!broker.empty()) {
        o.broker_port = o.tls_ca.empty() ? 1883 : 8883;
        parse_broker(broker, o.broker_host, o.broker_port);
    } else if (!o.tls_ca.empty()) {
        o.broker_port = 8883;
    }
    outcome.options = o;
    return outcome;
}

} // namespace sarnel_mqtt
